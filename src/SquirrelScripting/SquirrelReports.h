// What the VM reports goes to the server log: print and error output, compile
// errors with source, line and column, and run-time errors with a stack dump
// naming the function, source file and line of every level.
#pragma once

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

/// The VM's print function: the text at the normal level.
void SquirrelPrint(HSQUIRRELVM v, const SQChar* szFormat, ...) __attribute__((format(printf, 2, 3)));
/// The VM's error function: the text at error level.
void SquirrelError(HSQUIRRELVM v, const SQChar* szFormat, ...) __attribute__((format(printf, 2, 3)));
/// The compile-error handler: "sqvm: '<source>' (Ln:<line> Col:<column>) : <message>."
void SquirrelCompileError(HSQUIRRELVM v, const SQChar* szDescription, const SQChar* szSource, SQInteger iLine,
                          SQInteger iColumn);
/// The run-time error handler (a native closure): "sqvm: <message>." and the stack dump.
SQInteger SquirrelRuntimeError(HSQUIRRELVM v);

} // namespace Lumen3D
