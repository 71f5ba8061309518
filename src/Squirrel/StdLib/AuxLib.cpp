/*
 * Error reporting helpers for hosts: a ready-made compile error handler and
 * run-time error handler that print through the VM's error function, the call
 * stack dump they use, and printf-style sq_throwerror.
 */
#include "LibUtil.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace
{

// Prints the value on top of the stack under the given name and leaves it there; the caller pops
// it.
void printLocal(HSQUIRRELVM v, SQPRINTFUNCTION pf, const char* name)
{
    switch (sq_gettype(v, -1))
    {
    case OT_NULL:
        pf(v, "[%s] NULL\n", name);
        break;
    case OT_INTEGER:
    {
        SQInteger i = 0;
        sq_getinteger(v, -1, &i);
        pf(v, "[%s] %lld\n", name, static_cast<long long>(i));
        break;
    }
    case OT_FLOAT:
    {
        SQFloat f = 0;
        sq_getfloat(v, -1, &f);
        // Floats print with 14 significant digits.
        pf(v, "[%s] %.14g\n", name, static_cast<double>(f));
        break;
    }
    case OT_BOOL:
    {
        SQBool b = SQFalse;
        sq_getbool(v, -1, &b);
        pf(v, "[%s] %s\n", name, b ? "true" : "false");
        break;
    }
    case OT_STRING:
    {
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        pf(v, "[%s] \"%s\"\n", name, s ? s : "");
        break;
    }
    case OT_TABLE:
        pf(v, "[%s] TABLE\n", name);
        break;
    case OT_ARRAY:
        pf(v, "[%s] ARRAY\n", name);
        break;
    case OT_CLOSURE:
        pf(v, "[%s] CLOSURE\n", name);
        break;
    case OT_NATIVECLOSURE:
        pf(v, "[%s] NATIVECLOSURE\n", name);
        break;
    case OT_GENERATOR:
        pf(v, "[%s] GENERATOR\n", name);
        break;
    case OT_USERDATA:
        pf(v, "[%s] USERDATA\n", name);
        break;
    case OT_USERPOINTER:
        pf(v, "[%s] USERPOINTER\n", name);
        break;
    case OT_THREAD:
        pf(v, "[%s] THREAD\n", name);
        break;
    case OT_CLASS:
        pf(v, "[%s] CLASS\n", name);
        break;
    case OT_INSTANCE:
        pf(v, "[%s] INSTANCE\n", name);
        break;
    case OT_WEAKREF:
        pf(v, "[%s] WEAKREF\n", name);
        break;
    default:
        pf(v, "[%s] ?\n", name);
        break;
    }
}

SQInteger runtimeErrorHandler(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf)
        return 0;
    const SQChar* message = nullptr;
    // Index 2 holds the error value passed to the handler; a value that is not a string prints as
    // unknown.
    if (sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &message)))
        pf(v, "\nAN ERROR HAS OCCURRED [%s]\n", message);
    else
        pf(v, "\nAN ERROR HAS OCCURRED [unknown]\n");
    sqstd_printcallstack(v);
    // Returning 0 gives the handler no return value.
    return 0;
}

void compileErrorHandler(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    // Nothing is printed when no error function is set, and a null source or description prints as
    // empty text.
    if (SQPRINTFUNCTION pf = sq_geterrorfunc(v))
        pf(v, "%s line = (%d) column = (%d) : error %s\n", source ? source : "", static_cast<int>(line),
           static_cast<int>(column), desc ? desc : "");
}

} // namespace

extern "C"
{

    void sqstd_printcallstack(HSQUIRRELVM v)
    {
        SQPRINTFUNCTION pf = sq_geterrorfunc(v);
        if (!pf)
            return;
        SQStackInfos si;
        pf(v, "\nCALLSTACK\n");
        // The call list starts at level 1 and stops at the first level sq_stackinfos rejects;
        // level 0 shows up only in the locals pass below.
        for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
        {
            pf(v, "*FUNCTION [%s()] %s line [%d]\n", si.funcname ? si.funcname : "unknown",
               si.source ? si.source : "unknown", static_cast<int>(si.line));
        }
        pf(v, "\nLOCALS\n");
        for (SQUnsignedInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, static_cast<SQInteger>(level), &si)); ++level)
        {
            for (SQUnsignedInteger seq = 0;; ++seq)
            {
                // sq_getlocal pushes the local's value and returns its name; a null name ends this
                // level without a push, so only found locals are popped.
                const SQChar* name = sq_getlocal(v, level, seq);
                if (!name)
                    break;
                printLocal(v, pf, name);
                sq_pop(v, 1);
            }
        }
    }

    void sqstd_seterrorhandlers(HSQUIRRELVM v)
    {
        sq_setcompilererrorhandler(v, compileErrorHandler);
        // The run-time handler is wrapped as a native closure with no free variables, and
        // sq_seterrorhandler takes it from the stack top.
        sq_newclosure(v, runtimeErrorHandler, 0);
        sq_seterrorhandler(v);
    }

    SQRESULT sqstd_throwerrorf(HSQUIRRELVM v, const SQChar* err, ...)
    {
        va_list args;
        va_start(args, err);
        va_list copy;
        va_copy(copy, args);
        // The length is measured on a copy because vsnprintf consumes the va_list it is given, and
        // args is still needed for the real write.
        int n = std::vsnprintf(nullptr, 0, err, copy);
        va_end(copy);
        // One extra byte holds the terminator; an empty or failed format leaves a single zeroed
        // byte, so the thrown message is empty.
        std::vector<char> buffer(n > 0 ? static_cast<size_t>(n) + 1 : 1);
        if (n > 0)
            std::vsnprintf(buffer.data(), buffer.size(), err, args);
        va_end(args);
        return sq_throwerror(v, buffer.data());
    }

} // extern "C"
