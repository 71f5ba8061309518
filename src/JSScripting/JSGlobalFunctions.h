// The functions every environment's global object has besides the reflection
// tree: the console, collectGarbage, and the thread helpers written in script.
#pragma once

#include "JSEngine.h"

namespace Lumen3D
{

/// Defines "collectGarbage" and the object "console" on the global object.
bool DefineGlobalFunctions(JSContext* cx, JS::HandleObject Global);

/// The script that makes `thread.create` and `thread.wait`, and its chunk name.
extern const char g_szThreadScript[];
extern const char g_szThreadScriptName[];

} // namespace Lumen3D
