// CJSScriptEnvironment: one resource's JavaScript scripts. Each environment has
// a global object of its own (a realm in the binding's compartment, so objects
// pass between environments and the binding's classes without wrappers) with
// the standard classes, the console, the script constants, the published
// reflection tree and the thread helpers.
#pragma once

#include "Engine/Script/Scripting.h"
#include "JSRoot.h"

#include <cstddef>
#include <string>

namespace Lumen3D
{

class CJSScripting;

class CJSScriptEnvironment final : public CScriptEnvironment
{
public:
    CJSScriptEnvironment(CJSScripting* pBinding, const char* szName);

    /// Builds the global object; false (after logging) when it cannot be built.
    bool Create();
    /// Drops the global object's root; the realm (and its reference to this) goes with a later collection.
    void Destroy() override;
    /// Reads the stream as text (any byte-order mark decides the encoding) and runs it.
    bool DoFile(Stream* pStream, const char* szChunkName) override;
    /// Runs UTF-8 text as strict code under the chunk name; errors are logged and answered with false.
    bool DoText(const char* pText, size_t uiLength, const char* szChunkName);

    JSObject* GetGlobal() const { return m_Global.Get(); }
    bool IsAlive() const { return m_Global.IsSet(); }
    CJSScripting* GetBinding() const { return m_pBinding; }
    const std::string& GetName() const { return m_strName; }

private:
    bool DefineGlobals(JSContext* cx);

    CJSScripting* m_pBinding;
    CJSRoot m_Global;
    std::string m_strName;
};

} // namespace Lumen3D
