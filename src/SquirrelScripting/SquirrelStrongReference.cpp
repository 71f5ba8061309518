// Counted references from native code into the VM's reference table.
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Lumen3D
{

void tSquirrelStrongReference::Set(CSqVMHandle* pHandle, HSQUIRRELVM v, SQInteger iIndex)
{
    HSQOBJECT Object;
    if (SQ_FAILED(sq_getstackobj(v, iIndex, &Object)))
        sq_resetobject(&Object);
    Set(pHandle, Object);
}

void tSquirrelStrongReference::Set(CSqVMHandle* pHandle, const HSQOBJECT& Object)
{
    // Counted before the old one goes, in case both name the same value.
    HSQUIRRELVM pVM = pHandle ? pHandle->GetVM() : nullptr;
    HSQOBJECT New = Object;
    if (pVM)
        sq_addref(pVM, &New);
    else
        sq_resetobject(&New);
    Clear();
    m_pHandle = pHandle;
    m_Object = New;
}

void tSquirrelStrongReference::Clear()
{
    if (HSQUIRRELVM pVM = m_pHandle ? m_pHandle->GetVM() : nullptr)
        sq_release(pVM, &m_Object);
    sq_resetobject(&m_Object);
    m_pHandle = nullptr;
}

bool tSquirrelStrongReference::Push(HSQUIRRELVM v) const
{
    if (!IsSet())
    {
        sq_pushnull(v);
        return false;
    }
    sq_pushobject(v, m_Object);
    return true;
}

} // namespace Lumen3D
