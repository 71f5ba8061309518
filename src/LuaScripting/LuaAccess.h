// The metamethods through which scripts reach the members of objects and
// namespaces: property reads and writes through the reflected getters and
// setters, method and constructor calls through the native call state.
#pragma once

struct lua_State;

namespace Lumen3D
{

/// A reflected function called as a plain function (upvalue: the ReflectedFunction).
int NativeFunctionClosure(lua_State* L);
/// A reflected method: the first argument is the object (upvalue: the ReflectedFunction).
int NativeMethodClosure(lua_State* L);
/// "__call" of a class table: the constructor (upvalue: the ReflectedClass).
int ConstructorClosure(lua_State* L);
/// "__tostring" of a class table: the class's text conversion (upvalue: the ReflectedClass).
int ToStringClosure(lua_State* L);
/// "__index" of objects (upvalues: properties table, class table).
int ObjectIndex(lua_State* L);
/// "__newindex" of objects (upvalue: properties table).
int ObjectNewIndex(lua_State* L);
/// "__index" of namespace tables (upvalues: properties table, globals storage or nil).
int NamespaceIndex(lua_State* L);
/// "__newindex" of namespace tables (upvalues: properties table, globals storage or nil).
int NamespaceNewIndex(lua_State* L);

} // namespace Lumen3D
