// The attachment that ties a native object to its userdata.
#include "ScriptReference.h"

#include "LuaObjects.h"

#include <lua.hpp>

namespace Lumen3D
{

CScriptReference::~CScriptReference()
{
    // Normally the userdata keeps the object alive, so this runs after the userdata was finalised
    // and the lookup is empty. An object destroyed by force while its userdata lives leaves that
    // userdata holding nothing, so scripts see a destroyed object instead of freed memory.
    lua_State* L = m_Lookup.GetState();
    if (L == nullptr || !m_Lookup.IsSet() || !lua_checkstack(L, 4))
        return;
    if (m_Lookup.Push(L))
    {
        lua_pushnil(L);
        if (lua_next(L, -2) != 0)
        {
            auto* pBlock = static_cast<SLuaObjectBlock*>(lua_touserdata(L, -1));
            if (pBlock && pBlock->m_pObject == m_pObject)
                pBlock->m_pObject = nullptr;
            lua_pop(L, 2);
        }
    }
    lua_pop(L, 1);
}

bool CScriptReference::PushUserdata(lua_State* L)
{
    if (!m_Lookup.IsSet() || !lua_checkstack(L, 3))
        return false;
    if (!m_Lookup.Push(L))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_pushnil(L);
    if (lua_next(L, -2) == 0)
    {
        // The collector has condemned the userdata; the next one gets a lookup of its own.
        lua_pop(L, 1);
        m_Lookup.Clear();
        return false;
    }
    auto* pBlock = static_cast<SLuaObjectBlock*>(lua_touserdata(L, -1));
    if (pBlock == nullptr || pBlock->m_pObject != m_pObject)
    {
        lua_pop(L, 3);
        m_Lookup.Clear();
        return false;
    }
    lua_pop(L, 1);
    lua_remove(L, -2);
    return true;
}

void CScriptReference::SetUserdata(lua_State* L, int iIndex, int iWeakMetatable)
{
    iIndex = lua_absindex(L, iIndex);
    lua_createtable(L, 0, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, iWeakMetatable);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, iIndex);
    lua_pushvalue(L, iIndex);
    lua_rawset(L, -3);
    m_Lookup.Set(L, -1);
    lua_pop(L, 1);
}

void CScriptReference::ForgetUserdata(lua_State* L, int iIndex)
{
    if (!m_Lookup.IsSet() || !lua_checkstack(L, 3))
        return;
    iIndex = lua_absindex(L, iIndex);
    if (!m_Lookup.Push(L))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    if (lua_next(L, -2) == 0)
    {
        lua_pop(L, 1);
        m_Lookup.Clear();
        return;
    }
    bool bSame = lua_rawequal(L, -2, iIndex) != 0;
    lua_pop(L, 3);
    // A newer userdata may already stand for the object; its lookup stays.
    if (bSame)
        m_Lookup.Clear();
}

} // namespace Lumen3D
