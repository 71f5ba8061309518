// The scripting system across the module boundary.
#include "ScriptingImpl.h"

#include "DefineHandlersImpl.h"
#include "Engine/Script/Scripting.h"
#include "ReflectedNamespaceImpl.h"

namespace Lumen3D::Interfaces
{

// Like ClassOf for classes, dynamic_cast yields the engine system only for our own adaptors and
// null for any other implementation.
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
    // Each call wraps the root namespace in a new adaptor for the caller.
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
    // The handlers are optional on the scripting system. When they are absent, the caller gets
    // RESULT_NOT_FOUND and *ppOut is not written.
    if (m_pScripting->m_pDefineHandlers == nullptr)
        return RESULT_NOT_FOUND;
    return HandOver<IDefineHandlers>(ppOut, new CDefineHandlersImpl(m_pScripting->m_pDefineHandlers));
}

} // namespace Lumen3D::Interfaces
