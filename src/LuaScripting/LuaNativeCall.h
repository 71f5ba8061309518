// A native call from Lua. The C++ side of the call (argument values, the call
// state) lives in a frame that has returned before the caller raises a Lua
// error, since Lua's errors unwind with longjmp and would skip destructors.
#pragma once

struct lua_State;

namespace Lumen3D
{

class ScriptFunction;

/// Calls a reflected native: the userdata at iThisIndex (0 for none) becomes `this`, the values
/// from iFirst to iLast the arguments. Answers the number of values pushed (0 or 1), or -1 after
/// pushing the error message, which the caller raises with lua_error.
int CallNative(lua_State* L, const ScriptFunction& Function, void* pUserData, int iThisIndex, int iFirst, int iLast);

} // namespace Lumen3D
