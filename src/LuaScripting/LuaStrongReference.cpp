// Registry references. A reference remembers the state's handle rather than
// the state, so releasing it after the binding has closed the state is a no-op.
#include "LuaScripting/LuaStrongReference.h"

#include "LuaScripting/LuaScripting.h"

#include <lua.hpp>

namespace Lumen3D
{

void CLuaStrongReference::Set(lua_State* L, int iIndex)
{
    iIndex = lua_absindex(L, iIndex);
    Clear();
    m_pHandle = CLuaScripting::FromState(L)->GetHandle();
    lua_pushvalue(L, iIndex);
    m_iReference = luaL_ref(L, LUA_REGISTRYINDEX);
}

void CLuaStrongReference::Clear()
{
    if (lua_State* L = GetState(); L && m_iReference != EMPTY)
    {
        // The main thread may be anywhere in a call; make sure the unref has room on its stack.
        if (lua_checkstack(L, 2))
            luaL_unref(L, LUA_REGISTRYINDEX, m_iReference);
    }
    m_iReference = EMPTY;
    m_pHandle = nullptr;
}

bool CLuaStrongReference::Push(lua_State* L) const
{
    if (m_iReference == EMPTY || GetState() == nullptr || CLuaScripting::FromState(L)->GetHandle() != GetHandle())
    {
        lua_pushnil(L);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_iReference);
    return true;
}

} // namespace Lumen3D
