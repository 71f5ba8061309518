// CArgumentLuaRef: the script value (tag 13) that carries a Lua value native
// code has no kind for (a coroutine, say), so it can travel through native
// code and come back to Lua as the same value.
#pragma once

#include "Engine/Script/Argument.h"
#include "LuaScripting/LuaStrongReference.h"

namespace Lumen3D
{

class CArgumentLuaRef final : public CArgument
{
public:
    /// References the Lua value at the stack index of L.
    CArgumentLuaRef(lua_State* L, int iIndex);

    /// A second registry reference to the same value.
    CArgument* Clone() const override;
    /// Pushes the referenced value onto L (nil when it belongs to another state or is gone).
    bool Push(lua_State* L) const { return m_Reference.Push(L); }

private:
    CArgumentLuaRef() : CArgument(ARGUMENT_LUAREF) {}

    CLuaStrongReference m_Reference;
};

} // namespace Lumen3D
