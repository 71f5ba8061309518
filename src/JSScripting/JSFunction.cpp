// Native code calling script functions.
#include "JSFunction.h"

#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "JSCallScope.h"
#include "JSErrors.h"
#include "JSScripting/JSScripting.h"
#include "JSValues.h"

namespace Lumen3D
{

// m_pEnvironment keeps the environment alive as long as the function, and m_Function roots the
// function object under pBinding.
CJSFunction::CJSFunction(CJSScripting* pBinding, JSObject* pFunction, CJSScriptEnvironment* pEnvironment)
    : m_pEnvironment(pEnvironment), m_Function(pBinding)
{
    m_Function.Set(pFunction);
}

bool CJSFunction::Call(const CArgumentArray& Arguments, CReturnValue* pResults)
{
    CJSScripting* pBinding = m_Function.GetBinding();
    // Past the deadline nothing more runs until the outermost call has returned.
    if (pBinding == nullptr || !m_Function.IsSet() || !pBinding->IsUsable() || CScriptWatchdog::HasExpired())
        return false;
    JSContext* cx = pBinding->GetContext();
    // The function's own environment is current for the call and for converting its result.
    CJSCallScope Scope(pBinding, m_pEnvironment.Get());
    JS::RootedValueVector Values(cx);
    // Each failure path logs and clears the pending exception, then returns false through the
    // comma expression.
    if (!Values.reserve(Arguments.GetCount()))
        return ReportPendingException(cx), false;
    JS::RootedValue Value(cx);
    for (const CArgument* pArgument : Arguments)
    {
        // Arguments are converted in order; the first one that fails stops the call before the
        // function runs.
        if (!ToJSValue(pBinding, cx, pArgument, false, &Value) || !Values.append(Value))
            return ReportPendingException(cx), false;
    }
    JS::RootedValue Function(cx, JS::ObjectValue(*m_Function.Get()));
    JS::RootedValue Result(cx);
    if (!JS::Call(cx, JS::NullHandleValue, Function, JS::HandleValueArray(Values), &Result))
        return ReportPendingException(cx), false;
    if (pResults)
    {
        // The result is converted while the function's environment is still current; a null
        // conversion counts as failure and nothing is appended.
        CArgument* pResult = ToArgument(pBinding, cx, Result);
        if (pResult == nullptr)
            return ReportPendingException(cx), false;
        pResults->Append(pResult);
    }
    return true;
}

} // namespace Lumen3D
