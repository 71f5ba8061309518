// Script constants defined by modules.
#include "DefineHandlersImpl.h"

#include "Engine/Data/DefineHandlers.h"

namespace Lumen3D::Interfaces
{

int32_t CDefineHandlersImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // Only IDefineHandlers is answered; no other interface can be reached from this adapter.
    if (Id == IDefineHandlers::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

int32_t CDefineHandlersImpl::DefineSigned(const char* szName, int32_t iValue)
{
    if (szName == nullptr)
        return RESULT_NULL_POINTER;
    // Only the name is checked here. The value reaches Define as a signed 32-bit number.
    m_pDefines->Define(szName, iValue);
    return RESULT_OK;
}

int32_t CDefineHandlersImpl::DefineUnsigned(const char* szName, uint32_t uiValue)
{
    if (szName == nullptr)
        return RESULT_NULL_POINTER;
    // This takes the same path as DefineSigned, but the value reaches Define as a uint32_t.
    m_pDefines->Define(szName, uiValue);
    return RESULT_OK;
}

} // namespace Lumen3D::Interfaces
