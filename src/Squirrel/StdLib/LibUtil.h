/*
 * Small helpers shared by the standard library parts: registering tables of
 * native functions and reading arguments whose type the parameter check has
 * already guaranteed.
 */
#pragma once

#include <Squirrel/squirrel.h>
#include <string_view>

namespace sqstd
{

/// Adds each function of `fns` (terminated by a null name) to the table or class at `idx`,
/// with its parameter check and debug name. `idx` must not be a negative index.
bool registerFunctions(HSQUIRRELVM v, SQInteger idx, const SQRegFunction* fns);

/// Stores the value at the top of the stack under `name` in the table or class at `idx`
/// (an absolute index) and pops it.
bool setSlot(HSQUIRRELVM v, SQInteger idx, const char* name);

/// Checks that `this` (index 1) of a constructor or `_cloned` is an instance of the class
/// tagged `tag` (or of a subclass) that carries no host object yet. Scripts can call these
/// natives on any object, and attaching a second object, or one of another class, would
/// leak the first or let methods misread it. On failure the error is set.
bool claimInstance(HSQUIRRELVM v, SQUserPointer tag);

/// Converts a negative stack index into an absolute one.
SQInteger absIndex(HSQUIRRELVM v, SQInteger idx);

/// The string at `idx` with its length; empty when it is not a string.
std::string_view getStringView(HSQUIRRELVM v, SQInteger idx);

/// Integer argument (floats truncated); `fallback` when absent or not a number.
SQInteger getIntegerOr(HSQUIRRELVM v, SQInteger idx, SQInteger fallback);

} // namespace sqstd
