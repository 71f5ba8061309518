// The attachment that ties a native object to its instance.
#include "SquirrelScriptReference.h"

namespace Lumen3D
{

CSqScriptReference::CSqScriptReference(CBaseObject* pObject, CSqVMHandle* pHandle)
    : m_pObject(pObject), m_pHandle(pHandle)
{
    sq_resetobject(&m_Instance);
}

CSqScriptReference::~CSqScriptReference()
{
    // Normally the instance keeps the object alive, so this runs after its release hook and there
    // is no instance. An object destroyed by force while its instance lives leaves that instance
    // holding nothing, so scripts see a destroyed object instead of freed memory.
    HSQUIRRELVM v = m_pHandle ? m_pHandle->GetVM() : nullptr;
    if (v == nullptr || sq_isnull(m_Instance))
        return;
    sq_pushobject(v, m_Instance);
    sq_setinstanceup(v, -1, nullptr);
    sq_setreleasehook(v, -1, nullptr);
    sq_poptop(v);
}

bool CSqScriptReference::PushInstance(HSQUIRRELVM v) const
{
    if (sq_isnull(m_Instance))
        return false;
    sq_pushobject(v, m_Instance);
    return true;
}

void CSqScriptReference::Attach(HSQUIRRELVM v, SQInteger iIndex)
{
    sq_setinstanceup(v, iIndex, this);
    sq_setreleasehook(v, iIndex, Finaliser);
    sq_getstackobj(v, iIndex, &m_Instance);
    m_pObject->AddRef();
}

SQInteger CSqScriptReference::Finaliser(SQUserPointer pData, SQInteger)
{
    auto* pReference = static_cast<CSqScriptReference*>(pData);
    if (pReference == nullptr)
        return 0;
    // The handle goes first: releasing the object may delete this attachment.
    sq_resetobject(&pReference->m_Instance);
    pReference->m_pObject->Release();
    return 0;
}

} // namespace Lumen3D
