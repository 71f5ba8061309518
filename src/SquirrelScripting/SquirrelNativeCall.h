// A native call from Squirrel through the call state. Squirrel reports errors
// by return value, so the call's C++ objects simply live in this frame.
#pragma once

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

class CArgument;
class CBaseObject;
class CReturnValue;
class ScriptFunction;

/// Calls a reflected native with `this` and the values from iFirst to iLast as arguments. Answers
/// what a native closure returns: 1 with the first result pushed, 0 without result, or SQ_ERROR
/// with the last-error text raised as the Squirrel error.
SQInteger CallNative(HSQUIRRELVM v, const ScriptFunction& Function, void* pUserData, CBaseObject* pThis,
                     SQInteger iFirst, SQInteger iLast);
/// The same call for constructors and clone functions: answers the first result when it holds an
/// object (one reference for the caller), null when there is none; false (error raised) on failure.
bool CallNativeForObject(HSQUIRRELVM v, const ScriptFunction& Function, void* pUserData, CBaseObject* pThis,
                         SQInteger iFirst, SQInteger iLast, CBaseObject** ppObject);

} // namespace Lumen3D
