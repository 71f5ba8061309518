// Publication of a reflected namespace into a Lua table: its functions as
// native closures, its classes as their class tables, its child namespaces as
// tables of their own, and a metatable that answers its properties. The root
// namespace's metatable also keeps the globals scripts create, outside the
// table itself, so the raw global table holds only what was published.
#pragma once

struct lua_State;

namespace Lumen3D
{

class CLuaScripting;
class ReflectedNamespace;

/// Publishes the namespace into the table at iTable; bRoot gives it storage for script globals.
void PublishNamespace(CLuaScripting* pBinding, lua_State* L, const ReflectedNamespace* pNamespace, int iTable,
                      bool bRoot);

} // namespace Lumen3D
