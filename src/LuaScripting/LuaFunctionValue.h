// Function values (callables of any language, or native ones) in Lua: a C
// closure whose upvalue is a userdata holding a strong reference to the
// callable. A Lua function that went out as a value comes back wrapped like
// any other callable, so it keeps running as the code of the environment it
// was taken from; handed to native code again, the wrapper gives back that
// same callable.
#pragma once

#include <cstdint>

struct lua_State;

namespace Lumen3D
{

class CFunction;
class CLuaScripting;

/// The memory of the userdata behind a function value's closure; a plain record Lua frees.
struct SLuaFunctionBlock
{
    static constexpr uint64_t MAGIC = 0x4C756146756E6374ull;

    uint64_t m_uiMagic;
    /// One strong reference; null once finalised.
    CFunction* m_pFunction;
};

/// Pushes a callable for a function value (nil for none).
void PushFunctionValue(CLuaScripting* pBinding, lua_State* L, CFunction* pFunction);
/// The callable behind a function value's closure at the index; null for any other value.
CFunction* ToFunctionValue(lua_State* L, int iIndex);
/// "__gc" of the function blocks.
int FunctionValueFinalise(lua_State* L);

} // namespace Lumen3D
