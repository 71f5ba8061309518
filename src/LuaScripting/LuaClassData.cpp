// Publication of a reflected class as a Lua class table. Inheritance is by
// copy: a derived class table starts as a copy of its base's (methods,
// metamethods, everything) with "_base" pointing at the base table, and its
// property table starts as a copy of the base's properties.
#include "LuaClassData.h"

#include "Engine/Script/ReflectedClass.h"
#include "LuaAccess.h"
#include "LuaObjects.h"

#include <cstdio>
#include <lua.hpp>

namespace Lumen3D
{

namespace
{

// Copies every entry of the table at iFrom into the table at iTo.
void CopyEntries(lua_State* L, int iFrom, int iTo)
{
    lua_pushnil(L);
    while (lua_next(L, iFrom) != 0)
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, iTo);
    }
}

} // namespace

CLuaClassData::CLuaClassData(const ReflectedClass* pClass, CLuaClassData* pBase) : m_pClass(pClass), m_pBase(pBase)
{
    // The name of objects without a published class is the script-facing name of object values.
    snprintf(m_szName, sizeof(m_szName), "%s", pClass ? pClass->GetName().c_str() : "instance");
}

void CLuaClassData::Publish(lua_State* L)
{
    luaL_checkstack(L, 8, "publishing a class");
    lua_newtable(L);
    int iClassTable = lua_gettop(L);
    lua_newtable(L);
    int iProperties = lua_gettop(L);
    if (m_pBase)
    {
        m_pBase->m_ClassTable.Push(L);
        CopyEntries(L, lua_gettop(L), iClassTable);
        lua_setfield(L, iClassTable, "_base");
        m_pBase->m_Properties.Push(L);
        CopyEntries(L, lua_gettop(L), iProperties);
        lua_pop(L, 1);
    }
    lua_pushstring(L, m_szName);
    lua_setfield(L, iClassTable, "__name");
    if (m_pClass && m_pClass->m_Constructor.IsSet())
    {
        // Calling the class table constructs an object.
        lua_createtable(L, 0, 1);
        lua_pushlightuserdata(L, const_cast<ReflectedClass*>(m_pClass));
        lua_pushcclosure(L, ConstructorClosure, 1);
        lua_setfield(L, -2, "__call");
        lua_setmetatable(L, iClassTable);
    }
    lua_pushstring(L, m_szName);
    lua_pushcclosure(L, ObjectFinalise, 1);
    lua_setfield(L, iClassTable, "__gc");
    lua_pushcfunction(L, ObjectIsA);
    lua_setfield(L, iClassTable, "is_a");
    PublishMembers(L, iClassTable, iProperties);
    m_ClassTable.Set(L, iClassTable);
    m_Properties.Set(L, iProperties);
    lua_settop(L, iClassTable - 1);
}

void CLuaClassData::PublishMembers(lua_State* L, int iClassTable, int iProperties)
{
    if (m_pClass)
    {
        for (const auto& pProperty : m_pClass->GetProperties())
        {
            lua_pushlightuserdata(L, pProperty.get());
            lua_setfield(L, iProperties, pProperty->GetName().c_str());
        }
    }
    lua_pushvalue(L, iProperties);
    lua_pushvalue(L, iClassTable);
    lua_pushcclosure(L, ObjectIndex, 2);
    lua_setfield(L, iClassTable, "__index");
    lua_pushvalue(L, iProperties);
    lua_pushcclosure(L, ObjectNewIndex, 1);
    lua_setfield(L, iClassTable, "__newindex");
    if (m_pClass == nullptr)
        return;
    if (m_pClass->m_ToString.IsSet())
    {
        lua_pushlightuserdata(L, const_cast<ReflectedClass*>(m_pClass));
        lua_pushcclosure(L, ToStringClosure, 1);
        lua_setfield(L, iClassTable, "__tostring");
    }
    for (const auto& pFunction : m_pClass->GetFunctions())
    {
        lua_pushlightuserdata(L, pFunction.get());
        lua_pushcclosure(L, NativeMethodClosure, 1);
        lua_setfield(L, iClassTable, pFunction->GetName().c_str());
    }
}

void CLuaClassData::Destroy(void** ppData)
{
    delete static_cast<CLuaClassData*>(*ppData);
    *ppData = nullptr;
}

} // namespace Lumen3D
