// Calling script functions from a module.
#include "FunctionImpl.h"

#include "ArgumentImpl.h"
#include "BaseObjectImpl.h"
#include "Engine/Script/ArgumentArray.h"

namespace Lumen3D::Interfaces
{

int32_t CFunctionImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IFunction::IID)
        return HandOut(ppOut, this);
    if (Id == IBaseObject::IID)
        return HandOver<void>(ppOut, static_cast<IBaseObject*>(CBaseObjectImpl::For(m_pFunction.Get())));
    return RESULT_NOT_FOUND;
}

int32_t CFunctionImpl::Call(IArray* pArguments, IArray* pResults)
{
    CArgumentArray NoArguments;
    const CArgumentArray* pEngineArguments = &NoArguments;
    if (pArguments && (pEngineArguments = CArgumentImpl::ArrayOf(pArguments)) == nullptr)
        return RESULT_NULL_POINTER;
    CArgumentArray* pEngineResults = nullptr;
    if (pResults && (pEngineResults = CArgumentImpl::ArrayOf(pResults)) == nullptr)
        return RESULT_NULL_POINTER;
    // The call may release the last script reference to the arguments' owner: keep the function alive through it.
    Strong<CFunction> pFunction = m_pFunction;
    CReturnValue Results;
    if (!pFunction->Call(*pEngineArguments, &Results))
        return RESULT_REFUSED;
    if (pEngineResults)
        Results.Move(*pEngineResults);
    return RESULT_OK;
}

} // namespace Lumen3D::Interfaces
