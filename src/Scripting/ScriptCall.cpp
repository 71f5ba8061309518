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
const std::chrono::steady_clock::time_point g_ProcessStart = std::chrono::steady_clock::now();
}

uint64_t GetTimingSecond()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - g_ProcessStart).count());
}

bool CallScriptFunction(CFunction* pFunction, const CArgumentArray& Arguments, CResource* pResource,
                        eScriptTimingKind eKind)
{
    if (!pFunction)
        return false;
    // The resource may stop during the call (a handler stopping its own resource): hold it.
    Strong<CResource> pHold(pResource);
    const auto Start = std::chrono::steady_clock::now();
    bool bResult;
    {
        CScriptWatchdog::CScope Guard;
        bResult = pFunction->Call(Arguments, nullptr);
    }
    if (pResource)
    {
        const auto Elapsed = std::chrono::steady_clock::now() - Start;
        pResource->m_Timings.Add(
            eKind, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Elapsed).count()),
            GetTimingSecond());
    }
    return bResult;
}

} // namespace Lumen3D
