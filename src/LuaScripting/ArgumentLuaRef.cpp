// Lua values carried through native code as script values.
#include "LuaScripting/ArgumentLuaRef.h"

#include <lua.hpp>

namespace Lumen3D
{

CArgumentLuaRef::CArgumentLuaRef(lua_State* L, int iIndex) : CArgument(ARGUMENT_LUAREF)
{
    m_Reference.Set(L, iIndex);
}

CArgument* CArgumentLuaRef::Clone() const
{
    auto* pClone = new CArgumentLuaRef();
    lua_State* L = m_Reference.GetState();
    if (L && lua_checkstack(L, 1))
    {
        if (m_Reference.Push(L))
            pClone->m_Reference.Set(L, -1);
        lua_pop(L, 1);
    }
    return WithResolver(pClone);
}

} // namespace Lumen3D
