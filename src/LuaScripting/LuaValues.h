// Conversion of values between Lua and script values, both ways. Integers
// that fit 32 bits (2147483647 excepted) become integers, larger ones long
// integers; floats become doubles; tables with a sequence part become arrays
// and other tables maps with string keys; vectors and matrices come to Lua
// boxed in the well-known classes and go back as plain values.
#pragma once

struct lua_State;

namespace Lumen3D
{

class CArgument;
class CLuaScripting;

/// Pushes the Lua value for a script value; nil for null and for kinds Lua has no form for.
void PushArgument(CLuaScripting* pBinding, lua_State* L, const CArgument* pValue);
/// A new script value (one reference for the caller) for the Lua value at the index.
CArgument* ToArgument(CLuaScripting* pBinding, lua_State* L, int iIndex);
/// Pushes a value that Lua holds without allocating (nil, booleans, numbers) and answers true;
/// answers false, pushing nothing, for every other kind.
bool PushScalar(lua_State* L, const CArgument* pValue);

} // namespace Lumen3D
