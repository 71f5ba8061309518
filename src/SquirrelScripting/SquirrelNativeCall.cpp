// Native calls from Squirrel through the call state. Arguments of a short call
// live inside the argument array and the values come from the script values'
// block cache, so a call with a few arguments makes no heap allocation.
#include "SquirrelNativeCall.h"

#include "Engine/Core/Assert.h"
#include "Engine/Core/Error.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ScriptFunction.h"
#include "SquirrelScripting/SquirrelScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"
#include "SquirrelValues.h"

namespace Lumen3D
{

namespace
{

bool Run(CSqScripting* pBinding, HSQUIRRELVM v, CNativeState& State, CArgumentArray& Arguments,
         const ScriptFunction& Function, void* pUserData, SQInteger iFirst, SQInteger iLast)
{
    // Counts the inclusive range, where iLast below iFirst means no arguments. For example 2..4 is
    // three values and 1..0 is none.
    int iCount = iLast >= iFirst ? static_cast<int>(iLast - iFirst + 1) : 0;
    if (iCount > static_cast<int>(CArgumentArray::INLINE_CAPACITY))
        Arguments.Reserve(static_cast<size_t>(iCount));
    for (SQInteger i = iFirst; i <= iLast; ++i)
        Arguments.Append(ToArgument(pBinding, v, i));
    bool bResult = Function.Call(&State, iCount, pUserData);
    // A function must report failure both through its result and through the state's error flag.
    LASSERT(bResult != State.m_bHasError);
    if (!bResult)
        sq_throwerror(v, GetLastErrorText());
    return bResult;
}

CResource* CallingResource(CSqScripting* pBinding)
{
    CSqScriptEnvironment* pEnvironment = pBinding->GetCurrentEnvironment();
    // Null when no script environment is current.
    return pEnvironment ? pEnvironment->m_pResource : nullptr;
}

} // namespace

SQInteger CallNative(HSQUIRRELVM v, const ScriptFunction& Function, void* pUserData, CBaseObject* pThis,
                     SQInteger iFirst, SQInteger iLast)
{
    CSqScripting* pBinding = CSqScripting::FromVM(v);
    CArgumentArray Arguments;
    CNativeState State(pBinding->GetScripting(), CallingResource(pBinding), &Arguments, pThis);
    if (!Run(pBinding, v, State, Arguments, Function, pUserData, iFirst, iLast))
        return SQ_ERROR;
    const CArgument* pReturn = State.GetReturnArgument();
    // A function that set no return value gives no result, which the script sees as null.
    if (pReturn == nullptr)
        return 0;
    PushArgument(pBinding, v, pReturn);
    return 1;
}

bool CallNativeForObject(HSQUIRRELVM v, const ScriptFunction& Function, void* pUserData, CBaseObject* pThis,
                         SQInteger iFirst, SQInteger iLast, CBaseObject** ppObject)
{
    CSqScripting* pBinding = CSqScripting::FromVM(v);
    CArgumentArray Arguments;
    CNativeState State(pBinding->GetScripting(), CallingResource(pBinding), &Arguments, pThis);
    *ppObject = nullptr;
    if (!Run(pBinding, v, State, Arguments, Function, pUserData, iFirst, iLast))
        return false;
    const CArgument* pReturn = State.GetReturnArgument();
    if (pReturn && pReturn->IsObject())
    {
        *ppObject = static_cast<const CArgumentObject*>(pReturn)->GetObject();
        if (*ppObject)
            (*ppObject)->AddRef();
    }
    return true;
}

} // namespace Lumen3D
