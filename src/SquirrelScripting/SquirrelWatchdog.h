// The Squirrel side of the runaway-script guard: the VM's interrupt hook asks
// the engine's watchdog, every few hundred loop turns and calls, whether the
// current call has run too long, and stops the script when it has. The VM
// lets no try of the running scripts catch that stop.
#pragma once

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

/// Loop turns and calls between two looks at the deadline.
constexpr SQInteger WATCHDOG_CHECK_INTERVAL = 1000;

/// Installs the hook on the VM (all its threads share it).
void InstallWatchdog(HSQUIRRELVM v);

} // namespace Lumen3D
