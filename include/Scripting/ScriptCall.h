// CallScriptFunction: the one way the dispatchers (events, timers, commands, key binds)
// call into a script function. It arms the runaway-script guard around the call and
// charges the time the call took to the resource that owns the handler.
#pragma once

#include "Scripting/ScriptTimings.h"

namespace Lumen3D
{

class CArgumentArray;
class CFunction;
class CResource;

/// Calls the function (result ignored) under the watchdog, timing it for the resource; false when it failed.
bool CallScriptFunction(CFunction* pFunction, const CArgumentArray& Arguments, CResource* pResource,
                        eScriptTimingKind eKind);

/// Seconds since process start on the monotonic clock (the timing buckets' clock).
uint64_t GetTimingSecond();

} // namespace Lumen3D
