// Protected calls into Lua from native code, and the report of their errors.
// Errors reach the log as "SCRIPT ERROR: <message>"; the message handler makes
// sure the message names the chunk and line where the error was raised.
#pragma once

struct lua_State;

namespace Lumen3D
{

class CArgumentArray;
class CLuaScripting;

/// Calls the function below the iArgumentCount values on top of L; on error logs it and leaves
/// nothing of the call on the stack. False on error.
bool ProtectedCall(lua_State* L, int iArgumentCount, int iResultCount);
/// Calls the function on top of L with the script values as arguments (converted inside the
/// protected call); on error logs it. False on error.
bool ProtectedCallWith(CLuaScripting* pBinding, lua_State* L, const CArgumentArray& Arguments, int iResultCount);
/// Runs native setup code that makes Lua API calls in protected mode; false when Lua raised an error
/// (logged) or the callback answered false.
bool ProtectedNative(lua_State* L, bool (*pfnCallback)(lua_State* L, void* pData), void* pData);
/// Logs the error value on top of L as "SCRIPT ERROR: %s" and pops it; a message without a
/// position (a chunk refused before parsing) is given the chunk name when one is passed.
void LogScriptError(lua_State* L, const char* szChunkName = nullptr);
/// The message handler of the binding's protected calls: turns the error value into text that
/// starts with the chunk name and line of the innermost Lua function running.
int ScriptErrorHandler(lua_State* L);

} // namespace Lumen3D
