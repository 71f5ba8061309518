/*
 * Helpers shared by the default-method implementations.
 */
#pragma once

#include "SqVM.h"

SQInteger sq_default_tostring(HSQUIRRELVM v);
SQInteger sq_default_weakref(HSQUIRRELVM v);
// Calls func with `this` and nargs arguments; false with the error set.
bool sq_callfunc(HSQUIRRELVM v, const SQObjectPtr &func, const SQObjectPtr &thisobj, const SQObjectPtr *args,
                 SQInteger nargs, SQObjectPtr &result);
// Pushes getstackinfos(level) of VM v onto dest.
SQInteger sq_pushstackinfos(HSQUIRRELVM dest, HSQUIRRELVM v, SQInteger level);
