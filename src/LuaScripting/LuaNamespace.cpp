// Namespace tables. Property names are looked up in a table of their own
// (name to property record), so reading a script global costs two raw table
// reads and no string comparisons.
#include "LuaNamespace.h"

#include "Engine/Core/Assert.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "LuaAccess.h"
#include "LuaClassData.h"
#include "LuaScripting/LuaScripting.h"

#include <lua.hpp>

namespace Lumen3D
{

void PublishNamespace(CLuaScripting* pBinding, lua_State* L, const ReflectedNamespace* pNamespace, int iTable,
                      bool bRoot)
{
    // Made absolute because the pushes below shift relative indices; a child namespace is
    // published with -1, its new table on top.
    iTable = lua_absindex(L, iTable);
    luaL_checkstack(L, 6, "publishing a namespace");
    for (const auto& pFunction : pNamespace->GetFunctions())
    {
        lua_pushlightuserdata(L, pFunction.get());
        lua_pushcclosure(L, NativeFunctionClosure, 1);
        lua_setfield(L, iTable, pFunction->GetName().c_str());
    }
    for (const auto& pClass : pNamespace->GetClasses())
    {
        CLuaClassData* pLuaType = pBinding->GetClassData(pClass.get());
        LASSERT(pLuaType);
        // A class the binding holds no class data for is left out of the namespace table.
        if (pLuaType == nullptr)
            continue;
        pLuaType->PushClassTable(L);
        lua_setfield(L, iTable, pClass->GetName().c_str());
    }
    for (const auto& pChild : pNamespace->GetNamespaces())
    {
        lua_newtable(L);
        // Published with bRoot false, so only the root's metatable gets storage for script
        // globals.
        PublishNamespace(pBinding, L, pChild.get(), -1, false);
        if (!pChild->GetAlias().empty())
        {
            // The copy lets one table be stored under both the alias and the name; the second
            // lua_setfield pops the original.
            lua_pushvalue(L, -1);
            lua_setfield(L, iTable, pChild->GetAlias().c_str());
        }
        lua_setfield(L, iTable, pChild->GetName().c_str());
    }

    // Two fields, __index and __newindex.
    lua_createtable(L, 0, 2);
    // The property table maps each property name to its record, held as light userdata.
    lua_createtable(L, 0, static_cast<int>(pNamespace->GetProperties().size()));
    for (const auto& pProperty : pNamespace->GetProperties())
    {
        lua_pushlightuserdata(L, pProperty.get());
        lua_setfield(L, -2, pProperty->GetName().c_str());
    }
    if (bRoot)
        lua_newtable(L);
    else
        lua_pushnil(L);
    // The stack here is metatable, names, globals (nil below the root). The two copies become the
    // __index closure's upvalues, and the originals then become __newindex's, so both metamethods
    // share one name table and one globals table; only the metatable is left for lua_setmetatable.
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, NamespaceIndex, 2);
    lua_setfield(L, -4, "__index");
    lua_pushcclosure(L, NamespaceNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, iTable);
}

} // namespace Lumen3D
