// CLuaStateHandle: the Lua state as the references into it see it. The binding
// empties it when it closes the state, so a reference that outlives the
// binding (a function value kept by native code, say) releases nothing.
#pragma once

#include "Engine/Objects/RefCounted.h"

struct lua_State;

namespace Lumen3D
{

class CLuaStateHandle final : public CRefCounted
{
public:
    explicit CLuaStateHandle(lua_State* pState) : m_pState(pState) {}

    /// The main state, or null once it has been closed.
    lua_State* GetState() const { return m_pState; }
    /// Called by the binding as it closes the state.
    void Invalidate() { m_pState = nullptr; }

private:
    lua_State* m_pState;
};

} // namespace Lumen3D
