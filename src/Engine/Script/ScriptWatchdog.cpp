// The runaway-script deadline. The limit is process-wide; the deadline belongs
// to the thread that runs scripts, so a call on one thread never stops another.
#include "Engine/Script/ScriptWatchdog.h"

#include <atomic>
#include <chrono>

namespace Lumen3D
{

namespace
{

using tClock = std::chrono::steady_clock;

std::atomic<uint32_t> g_uiLimit{CScriptWatchdog::DEFAULT_LIMIT_MS};

struct SWatchdogState
{
    int m_iDepth = 0;
    bool m_bArmed = false;
    bool m_bExpired = false;
    tClock::time_point m_Deadline;
};

thread_local SWatchdogState t_Watchdog;

} // namespace

void CScriptWatchdog::SetLimit(uint32_t uiMilliseconds)
{
    g_uiLimit.store(uiMilliseconds, std::memory_order_relaxed);
}

uint32_t CScriptWatchdog::GetLimit()
{
    return g_uiLimit.load(std::memory_order_relaxed);
}

bool CScriptWatchdog::HasExpired()
{
    SWatchdogState& State = t_Watchdog;
    if (!State.m_bArmed)
        return false;
    // Once expired it stays so until the outermost call ends; no need to read the clock again.
    if (!State.m_bExpired && tClock::now() >= State.m_Deadline)
        State.m_bExpired = true;
    return State.m_bExpired;
}

int CScriptWatchdog::GetDepth()
{
    return t_Watchdog.m_iDepth;
}

namespace
{
/// Counts a call in; the limit when it is the outermost call and the guard is on (its deadline is
/// then due), else 0.
uint32_t EnterCall()
{
    SWatchdogState& State = t_Watchdog;
    if (State.m_iDepth++ > 0)
        return 0;
    const uint32_t uiLimit = CScriptWatchdog::GetLimit();
    State.m_bArmed = uiLimit != 0;
    State.m_bExpired = false;
    return uiLimit;
}
} // namespace

CScriptWatchdog::CScope::CScope()
{
    if (uint32_t uiLimit = EnterCall())
        t_Watchdog.m_Deadline = tClock::now() + std::chrono::milliseconds(uiLimit);
}

CScriptWatchdog::CScope::CScope(tClock::time_point Now)
{
    if (uint32_t uiLimit = EnterCall())
        t_Watchdog.m_Deadline = Now + std::chrono::milliseconds(uiLimit);
}

CScriptWatchdog::CScope::~CScope()
{
    SWatchdogState& State = t_Watchdog;
    if (--State.m_iDepth > 0)
        return;
    State.m_bArmed = false;
    State.m_bExpired = false;
}

} // namespace Lumen3D
