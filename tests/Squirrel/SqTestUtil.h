/*
 * Shared fixture for the Squirrel embedding tests: a VM whose print and error
 * output is captured, with the standard library registered, and helpers to
 * compile and run snippets and read back results.
 */
#pragma once

#include <Squirrel/squirrel.h>
#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace sqtest
{

/// Text written through the VM's print and error functions, per shared state.
struct Output
{
    std::string out;
    std::string err;
};

inline Output*& currentOutput()
{
    static Output* output = nullptr;
    return output;
}

inline void appendFormatted(std::string* to, const SQChar* fmt, va_list args)
{
    char buffer[4096];
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    if (n > 0)
        to->append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

inline void printToOutput(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    if (currentOutput())
        appendFormatted(&currentOutput()->out, fmt, args);
    va_end(args);
}

inline void errorToOutput(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    if (currentOutput())
        appendFormatted(&currentOutput()->err, fmt, args);
    va_end(args);
}

/// Pops the last error and returns it as text ("<null>" / "<type>" when not a string).
inline std::string lastError(HSQUIRRELVM v)
{
    sq_getlasterror(v);
    std::string text;
    const SQChar* s = nullptr;
    if (sq_gettype(v, -1) == OT_NULL)
        text = "<null>";
    else if (SQ_SUCCEEDED(sq_getstring(v, -1, &s)))
        text = s;
    else
        text = "<not a string>";
    sq_pop(v, 1);
    return text;
}

class VmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        currentOutput() = &output;
        v = sq_open(1024);
        ASSERT_NE(v, nullptr);
        sq_setprintfunc(v, printToOutput, errorToOutput);
        sq_pushroottable(v);
        sqstd_register_bloblib(v);
        sqstd_register_iolib(v);
        sqstd_register_mathlib(v);
        sqstd_register_stringlib(v);
        sqstd_register_systemlib(v);
        sq_pop(v, 1);
    }

    void TearDown() override
    {
        if (v)
            sq_close(v);
        v = nullptr;
        currentOutput() = nullptr;
    }

    /// Compiles and runs `source` with the root table as `this`. On failure returns false and
    /// stores the error text in `error`. Leaves the stack as it found it.
    bool run(const std::string& source, std::string* error = nullptr, HSQUIRRELVM on = nullptr)
    {
        HSQUIRRELVM vm = on ? on : v;
        const SQInteger top = sq_gettop(vm);
        if (SQ_FAILED(sq_compilebuffer(vm, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQFalse)))
        {
            if (error)
                *error = lastError(vm);
            sq_settop(vm, top);
            return false;
        }
        sq_pushroottable(vm);
        bool ok = SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQFalse));
        if (!ok && error)
            *error = lastError(vm);
        sq_settop(vm, top);
        return ok;
    }

    /// Runs `source` (which must `return` a value) and returns the value's text form.
    std::string eval(const std::string& source, HSQUIRRELVM on = nullptr)
    {
        HSQUIRRELVM vm = on ? on : v;
        const SQInteger top = sq_gettop(vm);
        std::string result;
        if (SQ_FAILED(sq_compilebuffer(vm, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQFalse)))
            return "compile error: " + lastError(vm);
        sq_pushroottable(vm);
        if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQFalse)))
        {
            result = "error: " + lastError(vm);
        }
        else if (SQ_SUCCEEDED(sq_tostring(vm, -1)))
        {
            const SQChar* s = nullptr;
            SQInteger len = 0;
            sq_getstringandsize(vm, -1, &s, &len);
            result.assign(s, static_cast<size_t>(len));
        }
        sq_settop(vm, top);
        return result;
    }

    /// Registers native `fn` in the root table under `name`.
    void defineNative(const char* name, SQFUNCTION fn, SQInteger nparams = 0, const char* mask = nullptr)
    {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newclosure(v, fn, 0);
        if (nparams != 0 || mask)
        {
            EXPECT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, nparams, mask)));
        }
        sq_setnativeclosurename(v, -1, name);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
        sq_pop(v, 1);
    }

    HSQUIRRELVM v = nullptr;
    Output output;
};

} // namespace sqtest
