// The scripting system and its constants across the module boundary.
#include "ScriptingImpl.h"

#include "Engine/Data/DefineHandlers.h"
#include "Engine/Script/Scripting.h"
#include "ReflectedNamespaceImpl.h"

namespace Lumen3D::Interfaces
{

CScripting* CScriptingImpl::ScriptingOf(IScripting* pScripting)
{
    auto* pAdapter = dynamic_cast<CScriptingImpl*>(pScripting);
    return pAdapter ? pAdapter->m_pScripting : nullptr;
}

int32_t CScriptingImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IScripting::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

int32_t CScriptingImpl::GetGlobal(IReflectedNamespace** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    return HandOver<IReflectedNamespace>(ppOut, new CReflectedNamespaceImpl(m_pScripting->GetRoot()));
}

int32_t CScriptingImpl::CollectGarbage()
{
    m_pScripting->CollectGarbage();
    return RESULT_OK;
}

int32_t CScriptingImpl::GetDefineHandlers(IDefineHandlers** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (m_pScripting->m_pDefineHandlers == nullptr)
        return RESULT_NOT_FOUND;
    return HandOver<IDefineHandlers>(ppOut, new CDefineHandlersImpl(m_pScripting->m_pDefineHandlers));
}

int32_t CDefineHandlersImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IDefineHandlers::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

int32_t CDefineHandlersImpl::DefineSigned(const char* szName, int32_t iValue)
{
    if (szName == nullptr)
        return RESULT_NULL_POINTER;
    m_pDefines->Define(szName, iValue);
    return RESULT_OK;
}

int32_t CDefineHandlersImpl::DefineUnsigned(const char* szName, uint32_t uiValue)
{
    if (szName == nullptr)
        return RESULT_NULL_POINTER;
    m_pDefines->Define(szName, uiValue);
    return RESULT_OK;
}

} // namespace Lumen3D::Interfaces
