// Pushing native objects into Lua and the metamethods every class table shares.
#include "LuaObjects.h"

#include "Engine/Objects/BaseObject.h"
#include "LuaClassData.h"
#include "LuaScripting/LuaScripting.h"
#include "ScriptReference.h"

#include <lua.hpp>

namespace Lumen3D
{

namespace
{

// How far is_a follows "_base"; class tables are shared with scripts, which could make a loop.
constexpr int MAX_BASE_DEPTH = 64;

SLuaObjectBlock* ToBlock(lua_State* L, int iIndex)
{
    if (lua_type(L, iIndex) != LUA_TUSERDATA || lua_rawlen(L, iIndex) != sizeof(SLuaObjectBlock))
        return nullptr;
    auto* pBlock = static_cast<SLuaObjectBlock*>(lua_touserdata(L, iIndex));
    return pBlock->m_uiMagic == SLuaObjectBlock::MAGIC ? pBlock : nullptr;
}

// The collector pauses itself while it runs a finaliser. (A script that stopped the collector and
// then calls a finaliser itself is not told either, which is harmless.)
bool IsRunByCollector(lua_State* L)
{
    return lua_gc(L, LUA_GCISRUNNING, 0) == 0;
}

} // namespace

CBaseObject* ToObject(lua_State* L, int iIndex)
{
    SLuaObjectBlock* pBlock = ToBlock(L, iIndex);
    return pBlock ? pBlock->m_pObject : nullptr;
}

void PushObject(CLuaScripting* pBinding, lua_State* L, CBaseObject* pObject)
{
    // An object in the middle of its destruction cannot take a reference any more.
    if (pObject == nullptr || pObject->IsBeingDestroyed())
    {
        lua_pushnil(L);
        return;
    }
    auto* pReference = static_cast<CScriptReference*>(pObject->GetUserData(USERDATA_LUA));
    if (pReference && pReference->PushUserdata(L))
        return;

    CLuaClassData* pClass = pBinding->GetClassData(pObject->GetReflectedClass());
    if (pClass == nullptr)
        pClass = pBinding->GetUntypedClassData();
    if (pReference == nullptr)
    {
        pReference = new CScriptReference(pObject);
        pObject->SetUserData(USERDATA_LUA, pReference);
    }
    auto* pBlock = static_cast<SLuaObjectBlock*>(lua_newuserdata(L, sizeof(SLuaObjectBlock)));
    pBlock->m_uiMagic = SLuaObjectBlock::MAGIC;
    pBlock->m_pObject = nullptr;
    pClass->PushClassTable(L);
    lua_setmetatable(L, -2);
    // Only now that the finaliser is in place does the userdata own a reference.
    pBlock->m_pObject = pObject;
    pObject->AddRef();
    pReference->SetUserdata(L, -1, pBinding->GetWeakMetatable());
}

int ObjectFinalise(lua_State* L)
{
    SLuaObjectBlock* pBlock = ToBlock(L, 1);
    if (pBlock == nullptr)
    {
        // A script made a class table the metatable of something else. Run by the collector, an
        // error would surface wherever the collection happened to run; only a script calling the
        // finaliser itself is told.
        if (IsRunByCollector(L))
            return 0;
        const char* szMessage =
            lua_pushfstring(L, "%s expected, got %s", lua_tostring(L, lua_upvalueindex(1)), luaL_typename(L, 1));
        return luaL_argerror(L, 1, szMessage);
    }
    CBaseObject* pObject = pBlock->m_pObject;
    if (pObject == nullptr)
        return 0;
    pBlock->m_pObject = nullptr;
    if (auto* pReference = static_cast<CScriptReference*>(pObject->GetUserData(USERDATA_LUA)))
        pReference->ForgetUserdata(L, 1);
    pObject->Release();
    return 0;
}

int ObjectIsA(lua_State* L)
{
    if (!lua_istable(L, 2) || !lua_getmetatable(L, 1))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    for (int i = 0; i < MAX_BASE_DEPTH && lua_istable(L, -1); ++i)
    {
        if (lua_rawequal(L, -1, 2))
        {
            lua_pushboolean(L, 1);
            return 1;
        }
        lua_pushliteral(L, "_base");
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_pushboolean(L, 0);
    return 1;
}

} // namespace Lumen3D
