/*
 * Runs one untrusted script in a fresh VM for fuzzing: output is discarded,
 * the library functions that reach the file system, the environment or a
 * shell are removed first (a mutated script must never delete files or run
 * commands), and the outcome is reported without judging it.
 */
#pragma once

#include <Squirrel/squirrel.h>
#include <cstddef>
#include <cstdio>
#include <string>

namespace sqfuzz
{

enum class Outcome
{
    Ran,
    CompileError,
    RuntimeError,
};

inline void discard(HSQUIRRELVM, const SQChar*, ...) {}

/// `afterCompile`, when given, is called once compiling has finished (successfully or not).
inline Outcome runScript(const char* data, size_t size, void (*afterCompile)() = nullptr)
{
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, discard, discard);
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_register_systemlib(v);
    for (const char* name :
         {"file", "loadfile", "dofile", "writeclosuretofile", "system", "remove", "rename", "getenv", "stdin"})
    {
        sq_pushstring(v, name, -1);
        sq_rawdeleteslot(v, -2, SQFalse);
    }
    sq_pop(v, 1);

    Outcome outcome = Outcome::CompileError;
    const bool compiled = SQ_SUCCEEDED(sq_compilebuffer(v, data, static_cast<SQInteger>(size), "fuzz", SQFalse));
    if (afterCompile)
        afterCompile();
    if (compiled)
    {
        sq_pushroottable(v);
        outcome = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)) ? Outcome::Ran : Outcome::RuntimeError;
    }
    sq_close(v);
    return outcome;
}

} // namespace sqfuzz
