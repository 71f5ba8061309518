// The attachment that ties a native object to its wrapper.
#include "JSReferenceable.h"

#include "JSScripting/JSScripting.h"
#include "JSScriptingClass.h"

namespace Lumen3D
{

CJSReferenceable::CJSReferenceable(CJSScripting* pBinding, CBaseObject* pNative, CJSScriptingClass* pClass)
    : m_pBinding(pBinding), m_pNative(pNative), m_pClass(pClass), m_Root(pBinding)
{
    m_pBinding->AddReferenceable(this);
}

CJSReferenceable::~CJSReferenceable()
{
    if (m_pBinding == nullptr)
        return;
    // Normally the wrapper is finalised before the record goes. A native object destroyed by
    // other means leaves its wrapper without a record, so scripts get an error instead of freed memory.
    if (JSObject* pObject = GetObject(); pObject && m_pBinding->GetContext())
        JS::SetReservedSlot(pObject, WRAPPER_SLOT, JS::UndefinedValue());
    m_Root.Reset();
    if (m_bFinalised)
        m_pBinding->UnqueueFinalised(this);
    m_pBinding->RemoveReferenceable(this);
}

bool CJSReferenceable::Destruct()
{
    m_Root.Reset();
    return GetObject() != nullptr;
}

void CJSReferenceable::Attach(JSObject* pObject)
{
    if (m_bFinalised)
    {
        m_bFinalised = false;
        m_pBinding->UnqueueFinalised(this);
    }
    m_Object = pObject;
    JS::SetReservedSlot(pObject, WRAPPER_SLOT, JS::PrivateValue(this));
    m_Root.Set(pObject);
}

void CJSReferenceable::Root()
{
    if (JSObject* pObject = GetObject(); pObject && !m_Root.IsSet())
        m_Root.Set(pObject);
}

void CJSReferenceable::OnFinalised()
{
    m_Object = nullptr;
    if (m_pNative == nullptr)
    {
        delete this;
        return;
    }
    if (m_pBinding && !m_bFinalised)
    {
        m_bFinalised = true;
        m_pBinding->QueueFinalised(this);
    }
}

void CJSReferenceable::Detach()
{
    m_Root.Detach();
    m_Object = nullptr;
    m_bFinalised = false;
    m_pBinding = nullptr;
}

CJSReferenceable* CJSReferenceable::FromObject(JSObject* pObject)
{
    if (pObject == nullptr || !CJSScriptingClass::IsWrapperClass(JS::GetClass(pObject)))
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<CJSReferenceable>(pObject, WRAPPER_SLOT);
}

} // namespace Lumen3D
