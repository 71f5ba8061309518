// Native code calling Lua functions.
#include "LuaScripting/LuaFunction.h"

#include "Engine/Script/ArgumentArray.h"
#include "LuaCallScope.h"
#include "LuaProtectedCall.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaValues.h"

#include <lua.hpp>

namespace Lumen3D
{

CLuaFunction::CLuaFunction(lua_State* L, int iIndex, CLuaScriptEnvironment* pEnvironment) : m_pEnvironment(pEnvironment)
{
    m_Function.Set(L, iIndex);
}

CLuaFunction::~CLuaFunction() = default;

bool CLuaFunction::Call(const CArgumentArray& Arguments, CReturnValue* pResults)
{
    lua_State* L = m_Function.GetState();
    if (L == nullptr)
        return false;
    CLuaScripting* pBinding = CLuaScripting::FromState(L);
    // Fails without a call when the binding is closing or the stack cannot hold LUA_MINSTACK more
    // slots, so the protected call always has room for the function and its arguments.
    if (pBinding->IsClosing() || !lua_checkstack(L, LUA_MINSTACK))
        return false;
    // The saved top lets the final lua_settop drop the function's result or error value, whatever
    // the call left.
    int iTop = lua_gettop(L);
    // The function's own environment is current for the call and for converting its result.
    CLuaCallScope Scope(pBinding, m_pEnvironment.Get());
    m_Function.Push(L);
    // One result is asked for only when the caller takes results.
    int iResultCount = pResults ? 1 : 0;
    bool bResult = ProtectedCallWith(pBinding, L, Arguments, iResultCount);
    // The result at -1 is converted while the scope still holds the function's environment, before
    // lua_settop drops it.
    if (bResult && pResults)
        pResults->Append(ToArgument(pBinding, L, -1));
    lua_settop(L, iTop);
    return bResult;
}

} // namespace Lumen3D
