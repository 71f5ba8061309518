// Stopping runaway scripts. Once the deadline has passed, the hook fires at
// every check, so whatever a script does after the stop reached it (a call in
// a catch, another loop) is stopped as well until the outermost call ends.
#include "SquirrelWatchdog.h"

#include "Engine/Script/ScriptWatchdog.h"

#include <cstdio>

namespace Lumen3D
{

namespace
{

SQRESULT WatchdogHook(HSQUIRRELVM v)
{
    if (!CScriptWatchdog::HasExpired())
    {
        InstallWatchdog(v);
        return SQ_OK;
    }
    sq_setinterrupthook(v, WatchdogHook, 1);
    char szMessage[128];
    snprintf(szMessage, sizeof(szMessage), "script stopped after running for more than %u ms",
             CScriptWatchdog::GetLimit());
    return sq_throwerror(v, szMessage);
}

} // namespace

void InstallWatchdog(HSQUIRRELVM v)
{
    sq_setinterrupthook(v, WatchdogHook, WATCHDOG_CHECK_INTERVAL);
}

} // namespace Lumen3D
