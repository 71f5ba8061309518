/*
 * Scripts that nest or recurse far deeper than any real one must end in a
 * compile or run-time error rather than a native stack overflow, and inputs
 * the fuzzers found crashing the core stay here as regressions. Each script
 * runs isolated so a crash is reported by name.
 */
#include "IsolatedRun.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

using namespace sqtest;

std::string repeat(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Deep nesting in the compiler: a compile error or success, never a crash.
TEST(SquirrelRobustness, DeepNestingInTheCompiler)
{
    const int n = 100000;
    struct Case
    {
        const char* what;
        std::string script;
    } cases[] = {
        {"parentheses", "return " + repeat("(", n) + "1" + repeat(")", n)},
        {"unclosed parentheses", "return " + repeat("(", n)},
        {"array literals", "return " + repeat("[", n) + repeat("]", n)},
        {"table literals", "return " + repeat("{a=", n) + "1" + repeat("}", n)},
        {"blocks", repeat("{", n) + repeat("}", n)},
        {"unary operators", "return " + repeat("-", n) + "1"},
        {"not operators", "return " + repeat("!", n) + "1"},
        {"function literals", "return " + repeat("function(){return ", 20000) + "1" + repeat("}", 20000)},
        {"if statements", repeat("if (1) ", n) + ";"},
        {"ternaries", "return " + repeat("1 ? ", n) + "1" + repeat(" : 0", n)},
        {"assignment chain", "local a; " + repeat("a = ", n) + "1"},
        {"long binary chain", "return 1" + repeat(" + 1", n)},
        {"call chain", "function f() { return f } f" + repeat("()", n)},
        {"index chain", "local t = {}; t.t <- t; return t" + repeat(".t", n)},
        {"class nesting", "return " + repeat("class { x = ", 20000) + "1" + repeat("}", 20000)},
    };
    for (const auto& c : cases)
    {
        Result r = runIsolated(c.script, 20000);
        EXPECT_TRUE(r == Result::CompileError || r == Result::Ran || r == Result::RuntimeError)
            << c.what << ": " << name(r);
    }
    // The classic: a hundred thousand nested parentheses is a compile error.
    EXPECT_EQ(runIsolated(cases[0].script, 20000), Result::CompileError);
}

// Deep recursion at run time: ends in an error the script could catch.
TEST(SquirrelRobustness, DeepRecursionAtRunTime)
{
    struct Case
    {
        const char* what;
        const char* script;
    } cases[] = {
        {"script recursion", "function f(n) { return f(n + 1) + 1 } f(0)"},
        {"mutual recursion", "function a(n) { return b(n) + 1 } function b(n) { return a(n) + 1 } a(0)"},
        {"recursion through a native", "function f(n) { return [n].map(f) } f(0)"},
        {"recursion through metamethods", "local d = {}; d._get <- function(k) { return this[k + \"x\"] }; "
                                          "local t = {}.setdelegate(d); return t.a"},
        {"recursion through compilestring", "function f() { return compilestring(\"return f()\").call(this) } f()"},
        {"recursion through _tostring", "class C { function _tostring() { return \"\" + this } } return \"\" + C()"},
        {"recursion through sort", "local a = [1, 2]; function c(x, y) { a.sort(c); return 0 } a.sort(c)"},
        {"generator recursion", "function g() { yield resume g() } resume g()"},
    };
    for (const auto& c : cases)
    {
        Result r = runIsolated(c.script, 20000);
        EXPECT_EQ(r, Result::RuntimeError) << c.what << ": " << name(r);
    }
}

// Inputs the fuzzers found crashing the core, kept as regressions: each must end in an
// ordinary compile or run-time error.
TEST(SquirrelRegression, UnaryOperatorOnCapturedVariableAsAssignmentTarget)
{
    // A prefix operator applied to a free variable, then used as an assignment target,
    // crashed the compiler instead of reporting "can't assign expression".
    for (const char* script :
         {"local t = 0; local f = function() { -t = 1 }", "local t = 0; local f = function(v) { !t *= v }",
          "local t = 0; local f = function() { ~t <- 1 }", "local t = 0; local f = function() { typeof t = 1 }",
          "local t = {}; local f = function() { clone t = 1 }",
          "local t = 0; local f = function() { local g = function() { resume t = 1 } }"})
    {
        EXPECT_EQ(runIsolated(script), Result::CompileError) << script;
    }
}

} // namespace
