// Script timers: entering, removing and processing once per frame.
#include "Scripting/TimerHandlers.h"

#include "Scripting/ScriptCall.h"

namespace Lumen3D
{

CTimerHandlers::~CTimerHandlers()
{
    RemoveTimers(nullptr);
}

bool CTimerHandlers::AddTimer(CScriptTimer* pTimer)
{
    if (!pTimer || pTimer->m_bRegistered || m_Timers.GetSize() >= MAX_TIMERS)
        return false;
    pTimer->m_bRegistered = true;
    m_Timers.Add(Strong<CScriptTimer>(pTimer), pTimer->m_pResource);
    return true;
}

void CTimerHandlers::Forget(CScriptTimer& Timer)
{
    Timer.m_bRegistered = false;
    Timer.m_dElapsed = 0.0;
    Timer.m_Arguments.Clear();
    Timer.m_pFunction = nullptr;
}

bool CTimerHandlers::RemoveTimer(CScriptTimer* pTimer)
{
    if (!pTimer || !pTimer->m_bRegistered)
        return false;
    // The list's reference may be the last: hold the timer until it is forgotten.
    Strong<CScriptTimer> pHold(pTimer);
    m_Timers.Remove(pTimer);
    Forget(*pTimer);
    return true;
}

size_t CTimerHandlers::RemoveTimers(CResource* pResource)
{
    return m_Timers.RemoveIf(
        [pResource](const CScriptTimer& Timer, const CResource* pOwner)
        {
            if (pResource && pOwner != pResource)
                return false;
            Forget(const_cast<CScriptTimer&>(Timer));
            return true;
        });
}

void CTimerHandlers::Process(double dDeltaSeconds)
{
    m_Timers.Dispatch(
        [&](CScriptTimer& Timer)
        {
            Timer.m_dElapsed += dDeltaSeconds;
            if (Timer.m_dElapsed < Timer.m_dInterval)
                return;
            // The call may clear this timer; the dispatch holds it until this step is done.
            Strong<CFunction> pFunction = Timer.m_pFunction;
            CallScriptFunction(pFunction.Get(), Timer.m_Arguments, Timer.m_pResource, SCRIPT_TIMING_TIMERS);
            if (!Timer.m_bRegistered)
                return;
            Timer.m_dElapsed = 0.0;
            if (Timer.m_iCallCount > 0 && --Timer.m_iCallCount == 0)
                RemoveTimer(&Timer);
        });
}

} // namespace Lumen3D
