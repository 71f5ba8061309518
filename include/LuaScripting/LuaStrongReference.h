// CLuaStrongReference: keeps one Lua value alive from native code through a
// reference in the registry table, and pushes it again on demand.
#pragma once

#include "Engine/Objects/Strong.h"
#include "LuaScripting/LuaStateHandle.h"

namespace Lumen3D
{

class CLuaStrongReference
{
public:
    /// The registry reference that stands for nothing (LUA_REFNIL).
    static constexpr int EMPTY = -1;

    CLuaStrongReference() = default;
    ~CLuaStrongReference() { Clear(); }
    CLuaStrongReference(const CLuaStrongReference&) = delete;
    CLuaStrongReference& operator=(const CLuaStrongReference&) = delete;

    /// References the value at the stack index of L (any thread of a binding's state); the old one is released.
    void Set(lua_State* L, int iIndex);
    /// Releases the reference; harmless when empty or when the state is closed.
    void Clear();
    /// Pushes the value onto L; pushes nil and answers false when empty or not of L's state.
    bool Push(lua_State* L) const;

    bool IsSet() const { return m_iReference != EMPTY && GetState() != nullptr; }
    /// The main state the value lives in, or null.
    lua_State* GetState() const { return m_pHandle ? m_pHandle->GetState() : nullptr; }
    CLuaStateHandle* GetHandle() const { return m_pHandle.Get(); }

private:
    Strong<CLuaStateHandle> m_pHandle;
    int m_iReference = EMPTY;
};

} // namespace Lumen3D
