// Member access metamethods. These are called by Lua and raise Lua errors, so
// they hold no C++ object with a destructor; the native call itself runs in
// CallNative, which has returned before any error is raised.
#include "LuaAccess.h"

#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/ReflectedFunction.h"
#include "LuaNativeCall.h"

#include <lua.hpp>

namespace Lumen3D
{

namespace
{

int Finish(lua_State* L, int iResults)
{
    return iResults < 0 ? lua_error(L) : iResults;
}

// The property record stored under the key at iKey in the properties table at iProperties, or null.
const ReflectedProperty* FindProperty(lua_State* L, int iProperties, int iKey)
{
    lua_pushvalue(L, iKey);
    lua_rawget(L, iProperties);
    const void* pProperty = lua_touserdata(L, -1);
    lua_pop(L, 1);
    return static_cast<const ReflectedProperty*>(pProperty);
}

// Raises "property '<key>' <what>" exactly as worded, without a position.
int PropertyError(lua_State* L, int iKey, const char* szWhat)
{
    const char* szKey = luaL_tolstring(L, iKey, nullptr);
    lua_pushfstring(L, "property '%s' %s", szKey, szWhat);
    return lua_error(L);
}

int GetProperty(lua_State* L, const ReflectedProperty* pProperty, int iThisIndex)
{
    if (!pProperty->m_Getter.IsSet())
    {
        lua_pushnil(L);
        return 1;
    }
    return Finish(L, CallNative(L, pProperty->m_Getter, pProperty->m_pUserData, iThisIndex, 1, 0));
}

int SetProperty(lua_State* L, const ReflectedProperty* pProperty, int iThisIndex, int iKey, int iValue)
{
    if (pProperty->IsReadOnly())
        return PropertyError(L, iKey, "readonly");
    // A setter gives no result to the assignment.
    int iResults = CallNative(L, pProperty->m_Setter, pProperty->m_pUserData, iThisIndex, iValue, iValue);
    if (iResults < 0)
        return lua_error(L);
    return 0;
}

} // namespace

int NativeFunctionClosure(lua_State* L)
{
    const auto* pFunction = static_cast<const ReflectedFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Finish(L, CallNative(L, pFunction->m_Function, pFunction->m_pUserData, 0, 1, lua_gettop(L)));
}

int NativeMethodClosure(lua_State* L)
{
    const auto* pFunction = static_cast<const ReflectedFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Finish(L, CallNative(L, pFunction->m_Function, pFunction->m_pUserData, 1, 2, lua_gettop(L)));
}

int ConstructorClosure(lua_State* L)
{
    // (class table, arguments...): the class table takes the place of `this`.
    const auto* pClass = static_cast<const ReflectedClass*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Finish(L, CallNative(L, pClass->m_Constructor, pClass->m_pConstructorUserData, 1, 2, lua_gettop(L)));
}

int ToStringClosure(lua_State* L)
{
    const auto* pClass = static_cast<const ReflectedClass*>(lua_touserdata(L, lua_upvalueindex(1)));
    int iResults = Finish(L, CallNative(L, pClass->m_ToString, pClass->m_pToStringUserData, 1, 2, 1));
    if (iResults == 0)
        lua_pushnil(L);
    return 1;
}

int ObjectIndex(lua_State* L)
{
    if (const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(1), 2))
        return GetProperty(L, pProperty, 1);
    lua_settop(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    return 1;
}

int ObjectNewIndex(lua_State* L)
{
    if (const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(1), 2))
        return SetProperty(L, pProperty, 1, 2, 3);
    // Objects take no fields of their own.
    return PropertyError(L, 2, "not found");
}

int NamespaceIndex(lua_State* L)
{
    if (const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(1), 2))
        return GetProperty(L, pProperty, 0);
    if (!lua_istable(L, lua_upvalueindex(2)))
        return 0;
    lua_settop(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    return 1;
}

int NamespaceNewIndex(lua_State* L)
{
    if (const ReflectedProperty* pProperty = FindProperty(L, lua_upvalueindex(1), 2))
        return SetProperty(L, pProperty, 0, 2, 3);
    // The root namespace keeps the globals scripts make; other namespaces are closed.
    if (!lua_istable(L, lua_upvalueindex(2)))
        return PropertyError(L, 2, "not found");
    lua_settop(L, 3);
    lua_rawset(L, lua_upvalueindex(2));
    return 0;
}

} // namespace Lumen3D
