// The script functions of timers and the class "Timer".
#include "Engine/Script/NativeState.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptFunctions.h"

namespace Lumen3D
{

namespace
{
/// Makes and enters a timer from the arguments after the function (and delay); answers it, or null when full.
bool SetTimer(CNativeState* pState, void* pUserData, bool bDelay, int32_t iCallCount)
{
    // The function always comes first. The delay, when used, is argument 1 in milliseconds and is
    // passed as seconds, so 1500 becomes 1.5. The call count is 1 for setTimeout and setImmediate
    // and 0 for setInterval.
    CResourceMgr* pManager = static_cast<CResourceMgr*>(pUserData);
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction)
        return false;
    uint32_t uiDelay = 0;
    if (bDelay && !pState->CheckNumber(1, uiDelay))
        return false;
    CTimerHandlers* pTimers = pManager->GetTimers();
    // Adopt makes pTimer the owner of the new timer; if AddTimer refuses it, the timer is released
    // when pTimer goes out of scope.
    Strong<CScriptTimer> pTimer = Strong<CScriptTimer>::Adopt(
        new CScriptTimer(pTimers, pState->m_pResource, pFunction, uiDelay / 1000.0, iCallCount));
    // The reflected class is set so that clearTimer's CheckClass accepts this object later.
    pTimer->SetReflectedClass(pTimers->m_pTimerClass);
    // The extra arguments are stored to pass on to the function; for example setTimeout(f, 100, a,
    // b) stores a and b, and setImmediate(f, a) stores a.
    for (int i = bDelay ? 2 : 1; i < pState->GetArgumentCount(); ++i)
        pTimer->m_Arguments.Add(pState->GetArgument(i));
    if (!pTimers->AddTimer(pTimer.Get()))
    {
        pState->m_RVal.AddNull();
        return true;
    }
    pState->m_RVal.AddObject(pTimer.Get());
    return true;
}

bool FunctionSetTimeout(CNativeState* pState, int, void* pUserData)
{
    return SetTimer(pState, pUserData, true, 1);
}

bool FunctionSetInterval(CNativeState* pState, int, void* pUserData)
{
    return SetTimer(pState, pUserData, true, 0);
}

bool FunctionSetImmediate(CNativeState* pState, int, void* pUserData)
{
    return SetTimer(pState, pUserData, false, 1);
}

bool FunctionClearTimer(CNativeState* pState, int, void* pUserData)
{
    CTimerHandlers* pTimers = static_cast<CResourceMgr*>(pUserData)->GetTimers();
    CBaseObject* pObject;
    // The argument must be an object of the Timer class. The answer is false when it is not a
    // script timer or when RemoveTimer reports false.
    if (!pState->CheckClass(pTimers->m_pTimerClass, 0, false, &pObject))
        return false;
    CScriptTimer* pTimer = dynamic_cast<CScriptTimer*>(pObject);
    pState->m_RVal.AddBoolean(pTimer && pTimers->RemoveTimer(pTimer));
    return true;
}
} // namespace

void RegisterTimerFunctions(CResourceMgr* pManager)
{
    ReflectedNamespace* pRoot = pManager->GetScripting()->GetRoot();
    // The Timer class is created before the functions, since SetTimer and FunctionClearTimer both
    // read m_pTimerClass.
    pManager->GetTimers()->m_pTimerClass = pRoot->NewClass("Timer", nullptr);
    pRoot->RegisterFunction("setTimeout", "ci*", FunctionSetTimeout, pManager);
    pRoot->RegisterFunction("setInterval", "ci*", FunctionSetInterval, pManager);
    pRoot->RegisterFunction("setImmediate", "c*", FunctionSetImmediate, pManager);
    // All three clear functions share one handler, so any of them removes any timer, whichever
    // function created it.
    pRoot->RegisterFunction("clearTimeout", "x", FunctionClearTimer, pManager);
    pRoot->RegisterFunction("clearInterval", "x", FunctionClearTimer, pManager);
    pRoot->RegisterFunction("clearImmediate", "x", FunctionClearTimer, pManager);
}

} // namespace Lumen3D
