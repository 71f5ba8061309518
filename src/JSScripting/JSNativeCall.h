// Native functions as engine functions: reflected functions, methods and
// property accessors, and function values handed to scripts. Every one runs
// the same call path through the call state.
#pragma once

#include "JSEngine.h"

namespace Lumen3D
{

class CFunction;
class ReflectedFunction;
class ReflectedProperty;

/// Defines the function on the target (read-only, not enumerable); a method takes `this` as the call's object.
bool RegisterJSFunction(JSContext* cx, JS::HandleObject Target, const ReflectedFunction* pFunction, bool bMethod);
/// Defines an accessor property (not enumerable) under the name; without setter it is read-only.
bool RegisterJSProperty(JSContext* cx, JS::HandleObject Target, const ReflectedProperty* pProperty, const char* szName,
                        bool bMethod);
/// An engine function that calls the native function (which it holds a reference to); null with an exception pending.
JSObject* NewFunctionValue(JSContext* cx, CFunction* pFunction);
/// The native function behind a function made by NewFunctionValue; null for any other object.
CFunction* ToFunctionValue(JSObject* pObject);

} // namespace Lumen3D
