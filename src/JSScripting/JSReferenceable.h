// CJSReferenceable: the JavaScript attachment of a native object, and the
// holder of every class prototype. The engine object's reserved slot points
// back here. While the native object is referenced the engine object is
// rooted, so scripts see one identity for it; once native code lets go, the
// engine object alone keeps the native object alive until it is finalised.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "JSEngine.h"
#include "JSRoot.h"

namespace Lumen3D
{

class CJSScripting;
class CJSScriptingClass;

class CJSReferenceable final : public IUserData
{
public:
    /// A record for a native object (or, with none, for a class prototype of pClass).
    CJSReferenceable(CJSScripting* pBinding, CBaseObject* pNative, CJSScriptingClass* pClass);
    /// Cuts the engine object loose: a wrapper of a destroyed object holds nothing.
    ~CJSReferenceable() override;
    CJSReferenceable(const CJSReferenceable&) = delete;
    CJSReferenceable& operator=(const CJSReferenceable&) = delete;

    /// The native object's count reached 0: the root goes, and the object lives on while its wrapper does.
    bool Destruct() override;

    /// Ties an engine object (of a wrapper class) to this record and roots it.
    void Attach(JSObject* pObject);
    /// Roots the engine object again (native code took the object up again).
    void Root();
    /// The engine finalised the object: a prototype's record goes now, an object's once the collector is done.
    void OnFinalised();
    /// Called as the binding shuts the engine down.
    void Detach();

    /// The record behind an engine object of a wrapper class; null for anything else.
    static CJSReferenceable* FromObject(JSObject* pObject);

    JSObject* GetObject() const { return m_Object.unbarrieredGet(); }
    CBaseObject* GetNative() const { return m_pNative; }
    CJSScriptingClass* GetClass() const { return m_pClass; }
    void ForgetClass() { m_pClass = nullptr; }
    CJSScripting* GetBinding() const { return m_pBinding; }

    /// Updated after every collection; null once the object has been finalised.
    JS::Heap<JSObject*> m_Object;
    /// While set, scripts cannot add properties to the object.
    bool m_bSealed = true;
    /// Finalised, waiting for the binding to let go of the native object.
    bool m_bFinalised = false;

private:
    CJSScripting* m_pBinding;
    CBaseObject* m_pNative;
    CJSScriptingClass* m_pClass;
    CJSRoot m_Root;
};

} // namespace Lumen3D
