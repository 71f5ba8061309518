// The Lua side of the runaway-script guard: a count hook on the state that
// asks the engine's watchdog every few thousand instructions whether the
// current call has run too long, and stops the script with an error naming
// the chunk and line when it has.
#pragma once

struct lua_State;

namespace Lumen3D
{

/// Instructions between two looks at the deadline.
constexpr int WATCHDOG_INSTRUCTION_INTERVAL = 10000;

/// Installs the hook on a thread; threads created from it inherit it.
void InstallWatchdog(lua_State* L);
/// pcall, xpcall and coroutine.resume as scripts see them: the library functions, except that a
/// caught error is raised again once the watchdog has expired, so a script cannot catch its own stop.
int WatchdogPcall(lua_State* L);
int WatchdogXpcall(lua_State* L);
int WatchdogResume(lua_State* L);

} // namespace Lumen3D
