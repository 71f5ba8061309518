// Protected calls and script error reports. Lua raises errors with longjmp, so
// the functions Lua calls here keep no C++ object with a destructor alive
// across an API call that may raise.
#include "LuaProtectedCall.h"

#include "Engine/Core/Context.h"
#include "Engine/Script/ArgumentArray.h"
#include "LuaValues.h"

#include <cctype>
#include <lua.hpp>

namespace Lumen3D
{

namespace
{

struct SCallRequest
{
    CLuaScripting* m_pBinding;
    const CArgumentArray* m_pArguments;
    int m_iResultCount;
};

// (function, request): pushes the converted arguments and calls the function unprotected;
// an error travels on to the protected call around this one.
int CallWithArguments(lua_State* L)
{
    const auto* pRequest = static_cast<const SCallRequest*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    int iCount = static_cast<int>(pRequest->m_pArguments->GetCount());
    luaL_checkstack(L, iCount + LUA_MINSTACK, "too many arguments");
    for (const CArgument* pArgument : *pRequest->m_pArguments)
        PushArgument(pRequest->m_pBinding, L, pArgument);
    lua_call(L, iCount, pRequest->m_iResultCount);
    return pRequest->m_iResultCount;
}

struct SNativeRequest
{
    bool (*m_pfnCallback)(lua_State* L, void* pData);
    void* m_pData;
    bool m_bResult;
};

int RunNativeRequest(lua_State* L)
{
    auto* pRequest = static_cast<SNativeRequest*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    pRequest->m_bResult = pRequest->m_pfnCallback(L, pRequest->m_pData);
    return 0;
}

// Whether a message already starts with a position, "<chunk>:<line>:" on its first line.
bool HasPosition(const char* szMessage)
{
    for (const char* p = szMessage; *p && *p != '\n'; ++p)
    {
        if (*p != ':' || !isdigit(static_cast<unsigned char>(p[1])))
            continue;
        const char* q = p + 1;
        while (isdigit(static_cast<unsigned char>(*q)))
            ++q;
        if (*q == ':')
            return true;
    }
    return false;
}

} // namespace

int ScriptErrorHandler(lua_State* L)
{
    const char* szMessage = lua_tostring(L, 1);
    if (szMessage == nullptr)
    {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            szMessage = lua_tostring(L, -1);
        else
            szMessage = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Errors raised by Lua code and by library functions already start with the position of the
    // Lua code at fault; errors of natives and error(x, 0) do not, so they get the position of the
    // innermost Lua function running.
    lua_Debug ar;
    if (!HasPosition(szMessage))
    {
        for (int iLevel = 1; lua_getstack(L, iLevel, &ar); ++iLevel)
        {
            if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
            {
                lua_pushfstring(L, "%s:%d: %s", ar.short_src, ar.currentline, szMessage);
                return 1;
            }
        }
    }
    lua_pushstring(L, szMessage);
    return 1;
}

void LogScriptError(lua_State* L, const char* szChunkName)
{
    // Only a string is read: converting anything else would allocate, and so could fail again.
    const char* szMessage = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
    if (Context* pContext = GetContext())
    {
        if (szChunkName && !HasPosition(szMessage))
            pContext->LogError("SCRIPT ERROR: %s: %s", szChunkName, szMessage);
        else
            pContext->LogError("SCRIPT ERROR: %s", szMessage);
    }
    lua_pop(L, 1);
}

bool ProtectedCall(lua_State* L, int iArgumentCount, int iResultCount)
{
    int iFunction = lua_gettop(L) - iArgumentCount;
    lua_pushcfunction(L, ScriptErrorHandler);
    lua_insert(L, iFunction);
    int iStatus = lua_pcall(L, iArgumentCount, iResultCount, iFunction);
    lua_remove(L, iFunction);
    if (iStatus == LUA_OK)
        return true;
    LogScriptError(L);
    return false;
}

bool ProtectedCallWith(CLuaScripting* pBinding, lua_State* L, const CArgumentArray& Arguments, int iResultCount)
{
    SCallRequest Request{pBinding, &Arguments, iResultCount};
    lua_pushcfunction(L, CallWithArguments);
    lua_insert(L, -2);
    lua_pushlightuserdata(L, &Request);
    return ProtectedCall(L, 2, iResultCount);
}

bool ProtectedNative(lua_State* L, bool (*pfnCallback)(lua_State* L, void* pData), void* pData)
{
    SNativeRequest Request{pfnCallback, pData, false};
    lua_pushcfunction(L, RunNativeRequest);
    lua_pushlightuserdata(L, &Request);
    return ProtectedCall(L, 1, 0) && Request.m_bResult;
}

} // namespace Lumen3D
