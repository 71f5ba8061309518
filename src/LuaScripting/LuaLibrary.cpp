// The standard library and the binding's replacements for load and print.
// Scripts get no way to run files, start processes, read the environment or
// end the server.
#include "LuaLibrary.h"

#include "Engine/Core/Logger.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaWatchdog.h"

#include <lua.hpp>

namespace Lumen3D
{

const char g_szThreadLibraryName[] = "=thread";

// A coroutine that yields a number is resumed that many milliseconds later through setTimeout. An
// error inside it is raised again: the first time for the caller of thread.create, later from the
// timer that resumed it.
const char g_szThreadLibrary[] = R"lua(
local create, resume, status, yield = coroutine.create, coroutine.resume, coroutine.status, coroutine.yield
local error, type = error, type
local function step(co, level)
    local ok, delay = resume(co)
    if not ok then
        error(delay, level)
    end
    if status(co) ~= "dead" and type(delay) == "number" then
        setTimeout(function() step(co, 0) end, delay)
    end
end
thread = {
    create = function(f)
        step(create(f), 3)
    end,
    wait = yield,
}
)lua";

namespace
{

// Slot where the reader keeps the piece it handed to the parser (as in the standard load).
constexpr int READER_SLOT = 5;

void RemoveFields(lua_State* L, int iTable, const char* const* ppszNames)
{
    for (; *ppszNames; ++ppszNames)
    {
        lua_pushnil(L);
        lua_setfield(L, iTable, *ppszNames);
    }
}

// Replaces a library function by a wrapper that calls it (upvalue 1).
void WrapFunction(lua_State* L, int iTable, const char* szName, lua_CFunction pfnWrapper)
{
    lua_getfield(L, iTable, szName);
    lua_pushcclosure(L, pfnWrapper, 1);
    lua_setfield(L, iTable, szName);
}

const char* ReadFunction(lua_State* L, void*, size_t* puiSize)
{
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        *puiSize = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, READER_SLOT);
    return lua_tolstring(L, READER_SLOT, puiSize);
}

} // namespace

bool OpenStandardLibraries(lua_State* L, void*)
{
    static const char* const s_rgpszBase[] = {"dofile", "loadfile", "load", "print", nullptr};
    static const char* const s_rgpszOs[] = {"execute", "getenv", "remove", "rename", "tmpname", "exit", nullptr};
    // io.input and io.output open files by name as well; scripts reach files through the resource's natives.
    static const char* const s_rgpszIo[] = {"lines", "open", "popen", "input", "output", nullptr};
    // The debug library keeps what error reports need: the rest reaches into the binding's
    // closures, the registry and the watchdog's hook, and a script could crash the server with it.
    static const char* const s_rgpszDebug[] = {"debug",       "gethook",      "getlocal",     "getmetatable",
                                               "getregistry", "getupvalue",   "getuservalue", "sethook",
                                               "setlocal",    "setmetatable", "setupvalue",   "setuservalue",
                                               "upvalueid",   "upvaluejoin",  nullptr};
    static const luaL_Reg s_rgLibraries[] = {
        {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},   {LUA_UTF8LIBNAME, luaopen_utf8},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_COLIBNAME, luaopen_coroutine}, {LUA_DBLIBNAME, luaopen_debug},
        {LUA_OSLIBNAME, luaopen_os},     {LUA_IOLIBNAME, luaopen_io},
    };

    luaL_requiref(L, "_G", luaopen_base, 1);
    int iGlobals = lua_gettop(L);
    RemoveFields(L, iGlobals, s_rgpszBase);
    WrapFunction(L, iGlobals, "pcall", WatchdogPcall);
    WrapFunction(L, iGlobals, "xpcall", WatchdogXpcall);
    for (const luaL_Reg& Library : s_rgLibraries)
    {
        luaL_requiref(L, Library.name, Library.func, 1);
        lua_pop(L, 1);
    }
    lua_getfield(L, iGlobals, LUA_OSLIBNAME);
    RemoveFields(L, lua_gettop(L), s_rgpszOs);
    lua_getfield(L, iGlobals, LUA_IOLIBNAME);
    RemoveFields(L, lua_gettop(L), s_rgpszIo);
    lua_getfield(L, iGlobals, LUA_DBLIBNAME);
    RemoveFields(L, lua_gettop(L), s_rgpszDebug);
    lua_getfield(L, iGlobals, LUA_COLIBNAME);
    WrapFunction(L, lua_gettop(L), "resume", WatchdogResume);
    lua_settop(L, iGlobals - 1);
    return true;
}

int LuaLoad(lua_State* L)
{
    size_t uiLength;
    const char* pText = lua_tolstring(L, 1, &uiLength);
    bool bHasEnvironment = !lua_isnone(L, 4);
    int iStatus;
    // Precompiled chunks are never accepted, whatever mode is asked for.
    if (pText != nullptr)
    {
        const char* szChunkName = luaL_optstring(L, 2, pText);
        iStatus = luaL_loadbufferx(L, pText, uiLength, szChunkName, "t");
    }
    else
    {
        const char* szChunkName = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, READER_SLOT);
        iStatus = lua_load(L, ReadFunction, nullptr, szChunkName, "t");
    }
    if (iStatus != LUA_OK)
    {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (bHasEnvironment)
        lua_pushvalue(L, 4);
    else if (CLuaScriptEnvironment* pEnvironment = CLuaScripting::FromState(L)->GetCurrentEnvironment())
        pEnvironment->PushGlobals(L);
    else
        lua_newtable(L); // never the unsandboxed globals of the state
    if (lua_setupvalue(L, -2, 1) == nullptr)
        lua_pop(L, 1);
    return 1;
}

int LuaPrint(lua_State* L)
{
    int iCount = lua_gettop(L);
    if (CLuaScriptEnvironment* pEnvironment = CLuaScripting::FromState(L)->GetCurrentEnvironment())
    {
        pEnvironment->PushGlobals(L);
        lua_getfield(L, -1, "tostring");
        lua_remove(L, -2);
    }
    else
    {
        lua_getglobal(L, "tostring");
    }
    int iToString = iCount + 1;
    luaL_Buffer Buffer;
    luaL_buffinit(L, &Buffer);
    for (int i = 1; i <= iCount; ++i)
    {
        if (i > 1)
            luaL_addchar(&Buffer, '\t');
        lua_pushvalue(L, iToString);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (lua_tolstring(L, -1, nullptr) == nullptr)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        luaL_addvalue(&Buffer);
    }
    luaL_pushresult(&Buffer);
    LogScriptOutput(LOGTYPE_INFO, lua_tostring(L, -1));
    return 0;
}

} // namespace Lumen3D
