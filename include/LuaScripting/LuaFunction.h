// CLuaFunction: a Lua function as native code holds it (event handlers, timer
// callbacks, function values passed to natives). Calling it runs the function
// in a protected call with its own environment current.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"
#include "LuaScripting/LuaStrongReference.h"

namespace Lumen3D
{

class CLuaScriptEnvironment;

class CLuaFunction final : public CFunction
{
public:
    /// References the function at the stack index of L, bound to the environment (may be null).
    CLuaFunction(lua_State* L, int iIndex, CLuaScriptEnvironment* pEnvironment);
    ~CLuaFunction() override;

    /// Calls the function; with a result array, its first result is converted and appended.
    /// False (after logging "SCRIPT ERROR: ...") when it raised an error or the state is gone.
    bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override;

    /// Pushes the function itself onto L; false (nil pushed) when it belongs to another state.
    bool Push(lua_State* L) const { return m_Function.Push(L); }
    CLuaScriptEnvironment* GetEnvironment() const { return m_pEnvironment.Get(); }

private:
    Strong<CLuaScriptEnvironment> m_pEnvironment;
    CLuaStrongReference m_Function;
};

} // namespace Lumen3D
