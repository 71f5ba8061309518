// Stopping runaway scripts. Once the deadline has passed, the hook of the
// thread at fault fires on every instruction, and the protected-call functions
// pass caught errors on, so the stop unwinds every pcall a script wraps around
// its loop. The hook of a thread goes back to its normal interval by itself
// once the deadline is no longer expired.
#include "LuaWatchdog.h"

#include "Engine/Script/ScriptWatchdog.h"

#include <lua.hpp>

namespace Lumen3D
{

namespace
{

void WatchdogHook(lua_State* L, lua_Debug* ar)
{
    if (!CScriptWatchdog::HasExpired())
    {
        if (lua_gethookcount(L) != WATCHDOG_INSTRUCTION_INTERVAL)
            InstallWatchdog(L);
        return;
    }
    lua_sethook(L, WatchdogHook, LUA_MASKCOUNT, 1);
    lua_getinfo(L, "Sl", ar);
    lua_pushfstring(L, "%s:%d: script stopped after running for more than %d ms", ar->short_src, ar->currentline,
                    static_cast<int>(CScriptWatchdog::GetLimit()));
    lua_error(L);
}

// Continuation of the wrappers: results of the wrapped function from index 1 on.
int FinishProtected(lua_State* L, int, lua_KContext)
{
    if (CScriptWatchdog::HasExpired() && lua_gettop(L) >= 1 && !lua_toboolean(L, 1))
    {
        lua_settop(L, 2);
        return lua_error(L);
    }
    return lua_gettop(L);
}

// Calls the library function in upvalue 1 with the arguments as they are.
int CallWrapped(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, FinishProtected);
    return FinishProtected(L, LUA_OK, 0);
}

} // namespace

void InstallWatchdog(lua_State* L)
{
    lua_sethook(L, WatchdogHook, LUA_MASKCOUNT, WATCHDOG_INSTRUCTION_INTERVAL);
}

// The checks come first so the messages name the function scripts called.
int WatchdogPcall(lua_State* L)
{
    luaL_checkany(L, 1);
    return CallWrapped(L);
}

int WatchdogXpcall(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    return CallWrapped(L);
}

int WatchdogResume(lua_State* L)
{
    luaL_argcheck(L, lua_type(L, 1) == LUA_TTHREAD, 1, "coroutine expected");
    return CallWrapped(L);
}

} // namespace Lumen3D
