// Building an environment's global table and running chunks in it.
#include "LuaScripting/LuaScriptEnvironment.h"

#include "Engine/Core/Context.h"
#include "Engine/Data/DefineHandlers.h"
#include "Engine/Streams/Stream.h"
#include "LuaCallScope.h"
#include "LuaLibrary.h"
#include "LuaNamespace.h"
#include "LuaProtectedCall.h"
#include "LuaScripting/LuaScripting.h"

#include <cstdio>
#include <cstring>
#include <lua.hpp>

namespace Lumen3D
{

namespace
{

// Bytes asked of the stream per reader call; lua_load keeps calling the reader until it answers
// null.
constexpr size_t READ_CHUNK_SIZE = 512;

// Functions of the state's global table every environment shares.
const char* const g_rgpszSharedFunctions[] = {
    "assert",   "collectgarbage", "error",  "getmetatable", "ipairs",   "next",   "pairs",
    "pcall",    "rawequal",       "rawlen", "rawget",       "rawset",   "select", "setmetatable",
    "tonumber", "tostring",       "xpcall", "type",         "_VERSION",
};

// Libraries every environment gets its own shallow copy of.
const char* const g_rgpszCopiedLibraries[] = {"string", "table", "math", "os", "debug", "utf8", "coroutine", "io"};

// Lives on DoFile's stack for the whole lua_load, since each block ReadStream returns must stay
// valid until the next call.
struct SStreamReader
{
    Stream* m_pStream;
    char m_Buffer[READ_CHUNK_SIZE];
};

const char* ReadStream(lua_State*, void* pData, size_t* puiSize)
{
    auto* pReader = static_cast<SStreamReader*>(pData);
    *puiSize = pReader->m_pStream->Read(pReader->m_Buffer, sizeof(pReader->m_Buffer));
    // A read of zero bytes ends the chunk.
    return *puiSize > 0 ? pReader->m_Buffer : nullptr;
}

struct SBuildRequest
{
    CLuaScripting* m_pBinding;
    CLuaScriptEnvironment* m_pEnvironment;
    CLuaStrongReference* m_pGlobals;
};

// Runs protected: the global table with everything but the thread library.
bool BuildGlobals(lua_State* L, void* pData)
{
    const auto* pRequest = static_cast<const SBuildRequest*>(pData);
    CScripting* pScripting = pRequest->m_pBinding->GetScripting();
    luaL_checkstack(L, 8, "building an environment");
    lua_newtable(L);
    int iTable = lua_gettop(L);
    lua_pushglobaltable(L);
    int iShared = lua_gettop(L);

    // Copied into the environment's table, so every environment refers to the same function
    // objects but can replace its own globals without touching the state's global table.
    for (const char* szName : g_rgpszSharedFunctions)
    {
        lua_getfield(L, iShared, szName);
        lua_setfield(L, iTable, szName);
    }
    lua_pushcfunction(L, LuaLoad);
    lua_setfield(L, iTable, "load");
    lua_pushcfunction(L, LuaPrint);
    lua_setfield(L, iTable, "print");
    // _G names the environment's own table, not the state's global table.
    lua_pushvalue(L, iTable);
    lua_setfield(L, iTable, "_G");

    for (const char* szName : g_rgpszCopiedLibraries)
    {
        lua_getfield(L, iShared, szName);
        int iLibrary = lua_gettop(L);
        lua_newtable(L);
        lua_pushnil(L);
        // Each turn starts with library, copy, key, value; pushing the key and moving it under the
        // value gives key, key, value, and lua_rawset stores copy[key] = value and leaves the key
        // for lua_next. An environment that changes its string or math table so changes no other
        // environment's.
        while (lua_next(L, iLibrary) != 0)
        {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -4);
        }
        lua_setfield(L, iTable, szName);
        // Pops the original library, leaving the stack as it was before this turn.
        lua_pop(L, 1);
    }

    if (const CDefineHandlers* pDefines = pScripting->m_pDefineHandlers)
    {
        for (const CDefineHandlers::Definition& Definition : pDefines->GetDefinitions())
        {
            if (Definition.m_eKind == CDefineHandlers::DEFINITION_UNSIGNED)
                lua_pushinteger(L, static_cast<lua_Integer>(Definition.m_uiValue));
            else
                lua_pushinteger(L, Definition.GetSigned());
            // Defines go in before the namespace, so a published member with the same name
            // replaces a define.
            lua_setfield(L, iTable, Definition.m_strName.c_str());
        }
    }

    // Last, because PublishNamespace sets the metatable at its end; the writes above so reach the
    // table with no metamethod in place.
    PublishNamespace(pRequest->m_pBinding, L, pScripting->GetRoot(), iTable, true);
    pRequest->m_pGlobals->Set(L, iTable);
    // Pops the new table and the shared global table; the reference now keeps the table alive.
    lua_settop(L, iTable - 1);
    return true;
}

} // namespace

CLuaScriptEnvironment::CLuaScriptEnvironment(CLuaScripting* pBinding, const char* szName) : m_pBinding(pBinding)
{
    // A null name becomes empty; a longer one is cut to fit the buffer.
    snprintf(m_szName, sizeof(m_szName), "%s", szName ? szName : "");
}

CLuaScriptEnvironment::~CLuaScriptEnvironment()
{
    Destroy();
}

bool CLuaScriptEnvironment::Create()
{
    lua_State* L = m_pBinding->GetState();
    if (L == nullptr || m_pBinding->IsClosing() || !lua_checkstack(L, LUA_MINSTACK))
        return false;
    SBuildRequest Request{m_pBinding, this, &m_Globals};
    // Built inside a protected call because creating the tables can raise a memory error.
    if (!ProtectedNative(L, BuildGlobals, &Request))
        return false;

    int iTop = lua_gettop(L);
    if (luaL_loadbufferx(L, g_szThreadLibrary, strlen(g_szThreadLibrary), g_szThreadLibraryName, "t") != LUA_OK)
    {
        LogScriptError(L, g_szThreadLibraryName + 1);
        // The environment is kept without the thread library; its load error is only logged.
        return true;
    }
    PushGlobals(L);
    // A loaded main chunk's first upvalue is _ENV, so this makes the chunk's globals resolve in
    // the environment's table.
    lua_setupvalue(L, -2, 1);
    CLuaCallScope Scope(m_pBinding, this);
    // A runtime error here is logged by ProtectedCall and does not fail Create.
    ProtectedCall(L, 0, 0);
    // Drops whatever the call left, back to the height before the load.
    lua_settop(L, iTop);
    return true;
}

void CLuaScriptEnvironment::Destroy()
{
    m_Globals.Clear();
}

bool CLuaScriptEnvironment::DoFile(Stream* pStream, const char* szChunkName)
{
    lua_State* L = m_pBinding->GetState();
    if (pStream == nullptr || !IsAlive() || L == nullptr || m_pBinding->IsClosing() || !lua_checkstack(L, LUA_MINSTACK))
        return false;
    // "@" makes Lua report positions as "name:line:".
    char szName[256];
    // A name longer than the buffer is cut.
    snprintf(szName, sizeof(szName), "@%s", szChunkName ? szChunkName : "?");
    int iTop = lua_gettop(L);
    SStreamReader Reader{pStream, {}};
    // Mode "t" refuses binary chunks.
    if (lua_load(L, ReadStream, &Reader, szName, "t") != LUA_OK)
    {
        // szName + 1 logs the name without the "@".
        LogScriptError(L, szName + 1);
        lua_settop(L, iTop);
        return false;
    }
    PushGlobals(L);
    lua_setupvalue(L, -2, 1);
    CLuaCallScope Scope(m_pBinding, this);
    // Runs with the environment's scope in place; an error is logged and answers false.
    bool bResult = ProtectedCall(L, 0, 0);
    lua_settop(L, iTop);
    return bResult;
}

} // namespace Lumen3D
