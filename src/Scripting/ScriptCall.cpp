// Calls into scripts from the dispatchers: guarded and timed.
#include "Scripting/ScriptCall.h"

#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "Scripting/Resource.h"

#include <chrono>

namespace Lumen3D
{

namespace
{
using tClock = std::chrono::steady_clock;

const tClock::time_point g_ProcessStart = tClock::now();

uint64_t GetTimingSecond(tClock::time_point Now)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Now - g_ProcessStart).count());
}
} // namespace

uint64_t GetTimingSecond()
{
    return GetTimingSecond(tClock::now());
}

bool CallScriptFunction(CFunction* pFunction, const CArgumentArray& Arguments, CResource* pResource,
                        eScriptTimingKind eKind)
{
    if (!pFunction)
        return false;
    // The resource may stop during the call (a handler stopping its own resource): hold it.
    Strong<CResource> pHold(pResource);
    // Two clock reads per call: the start arms the watchdog too, the end dates the timing.
    const tClock::time_point Start = tClock::now();
    bool bResult;
    {
        CScriptWatchdog::CScope Guard(Start);
        bResult = pFunction->Call(Arguments, nullptr);
    }
    if (pResource)
    {
        const tClock::time_point End = tClock::now();
        pResource->m_Timings.Add(
            eKind, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(End - Start).count()),
            GetTimingSecond(End));
    }
    return bResult;
}

} // namespace Lumen3D
