// The Lua standard library as the binding hands it to scripts: the state's own
// libraries without what reaches outside the server, the binding's load and
// print, and the source of the small thread library each environment runs.
#pragma once

struct lua_State;

namespace Lumen3D
{

/// Opens the standard libraries into the state's global table and removes what scripts must not
/// reach; runs as a protected native during state creation.
bool OpenStandardLibraries(lua_State* L, void* pData);
/// load (chunk, chunk name, mode, environment): compiles text only; the chunk's _ENV is the
/// environment given, or the calling environment's globals.
int LuaLoad(lua_State* L);
/// print (values...): the values through the environment's tostring, tab-separated, to the log.
int LuaPrint(lua_State* L);

/// The thread library: thread.create (function) and thread.wait (milliseconds).
extern const char g_szThreadLibrary[];
/// Chunk name of the thread library in error messages.
extern const char g_szThreadLibraryName[];

} // namespace Lumen3D
