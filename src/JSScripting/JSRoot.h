// CJSRoot: keeps one engine object alive from native code. The binding knows
// every root and empties them all before it destroys the context, so a root
// that outlives the binding (a function value kept by native code, say) holds
// nothing and releases nothing.
#pragma once

#include "JSEngine.h"

#include <optional>

namespace Lumen3D
{

class CJSScripting;

class CJSRoot
{
public:
    explicit CJSRoot(CJSScripting* pBinding) : m_pBinding(pBinding) {}
    ~CJSRoot() { Reset(); }
    CJSRoot(const CJSRoot&) = delete;
    CJSRoot& operator=(const CJSRoot&) = delete;

    /// Roots the object (replacing what was rooted); false when the binding is gone.
    bool Set(JSObject* pObject);
    /// Lets the object go; harmless when empty or when the binding is gone.
    void Reset();
    /// Called by the binding as it shuts the engine down: empties the root and forgets the binding.
    void Detach();

    /// The rooted object, or null.
    JSObject* Get() const { return m_Root ? m_Root->get() : nullptr; }
    bool IsSet() const { return m_Root.has_value(); }
    CJSScripting* GetBinding() const { return m_pBinding; }

private:
    CJSScripting* m_pBinding;
    std::optional<JS::PersistentRootedObject> m_Root;
};

} // namespace Lumen3D
