// Native code calling Squirrel closures.
#include "SquirrelScripting/SquirrelFunction.h"

#include "Engine/Script/ArgumentArray.h"
#include "SquirrelRunScope.h"
#include "SquirrelScripting/SquirrelScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"
#include "SquirrelValues.h"

namespace Lumen3D
{

CSqFunction::CSqFunction(CSqVMHandle* pHandle, HSQUIRRELVM v, SQInteger iIndex, CSqScriptEnvironment* pEnvironment)
    : m_pEnvironment(pEnvironment)
{
    m_Closure.Set(pHandle, v, iIndex);
}

CSqFunction::~CSqFunction() = default;

bool CSqFunction::Call(const CArgumentArray& Arguments, CReturnValue* pResults)
{
    CSqScriptEnvironment* pEnvironment = m_pEnvironment.Get();
    // Fails without running when the environment is gone or no longer alive, or when no closure
    // was stored.
    if (pEnvironment == nullptr || !pEnvironment->IsAlive() || !m_Closure.IsSet())
        return false;
    CSqScripting* pBinding = pEnvironment->GetBinding();
    // The run scope supplies the thread to run on. The top saved next lets the call restore that
    // thread's stack.
    CSqRunScope Scope(pBinding, pEnvironment);
    HSQUIRRELVM v = Scope.GetThread();
    SQInteger iTop = sq_gettop(v);
    m_Closure.Push(v);
    // The root table is pushed as `this`, hence the count passed below is one more than Arguments
    // holds.
    sq_pushroottable(v);
    for (const CArgument* pArgument : Arguments)
        PushArgument(pBinding, v, pArgument);
    // The closure's return value is kept on the stack only when the caller asked for results.
    bool bResult = RunClosure(v, static_cast<SQInteger>(Arguments.GetCount()) + 1, pResults != nullptr);
    // The function's own environment is still current while its result converts.
    if (bResult && pResults)
        pResults->Append(ToArgument(pBinding, v, -1));
    // Drops the closure, arguments and any result, whether the call succeeded or not.
    sq_settop(v, iTop);
    return bResult;
}

} // namespace Lumen3D
