// The native closures through which scripts reach the reflection tree:
// functions of namespaces, the methods, constructor and specials of published
// classes, and the "_get"/"_set" metamethods that answer properties. Each
// carries its reflection record as its one free variable.
#pragma once

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

/// A namespace function (free variable: the ReflectedFunction); `this` is ignored.
SQInteger NativeFunctionClosure(HSQUIRRELVM v);
/// A method (free variable: the ReflectedFunction); the instance is `this`.
SQInteger NativeMethodClosure(HSQUIRRELVM v);
/// "constructor" of a published class (free variable: the ReflectedClass).
SQInteger ConstructorClosure(HSQUIRRELVM v);
/// "_cloned" of a class with a clone function (free variable: the ReflectedClass).
SQInteger CloneClosure(HSQUIRRELVM v);
/// "_tostring" (free variable: the ReflectedClass).
SQInteger ToStringClosure(HSQUIRRELVM v);
/// "_typeof" (free variable: the ReflectedClass): the class name.
SQInteger TypeOfClosure(HSQUIRRELVM v);
/// "_get" and "_set" of instances (free variable: the ReflectedClass).
SQInteger ObjectGetClosure(HSQUIRRELVM v);
SQInteger ObjectSetClosure(HSQUIRRELVM v);
/// "_get" and "_set" of namespace tables (free variable: the ReflectedNamespace).
SQInteger NamespaceGetClosure(HSQUIRRELVM v);
SQInteger NamespaceSetClosure(HSQUIRRELVM v);
/// "_inherited" and the "_cloned" of classes without clone function: refusals.
SQInteger RefuseInheritance(HSQUIRRELVM v);
SQInteger RefuseClone(HSQUIRRELVM v);

} // namespace Lumen3D
