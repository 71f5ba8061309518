/*
 * Tests of the language core that the optimising parts of the compiler and
 * interpreter could silently break: code layout around jumps, loops and
 * closures, tail calls, generators with traps, reference counting and the
 * cycle collector, recursion limits and loading untrusted bytecode.
 */
#include "Squirrel/SqTestUtil.h"

#include <cstring>
#include <vector>

namespace
{

struct EvalCase
{
    const char* source;
    const char* expected;
};

class CoreLanguage : public sqtest::VmTest
{
};

// Expressions whose compiled form relies on peephole rewrites: results
// written directly into their destination, integer immediates, fused
// compare-and-branch, and values merged from several branches.
TEST_F(CoreLanguage, CodeAroundJumpsKeepsItsMeaning)
{
    const EvalCase cases[] = {
        {"local c = false; local a = 10; return a + (c ? 1 : 2)", "12"},
        {"local c = true; local a = 10; return a - (c ? 1 : 2)", "9"},
        {"local x = 0; x = true ? 5 : 6; return x", "5"},
        {"local a = 3; return (a > 2 ? \"big\" : \"small\") + (a < 2 ? 1 : 0)", "big0"},
        {"local a = null; local b = a || 7; return b", "7"},
        {"local a = 0; local b = a && f(); return b", "0"},
        {"local n = 0; for (local i = 0; i < 10; i++) { if (i % 3 == 0) continue; n += i } return n", "27"},
        {"local n = 0; local i = 0; while (i < 100) { i++; if (i > 5) break; n += i } return n", "15"},
        {"local i = 0; do { i += 2 } while (i < 7); return i", "8"},
        {"local s = 0; for (local i = 10; i > 0; i -= 3) s += i; return s", "22"},
        {"local s = 0; for (local i = 0; i <= 2.5; i += 0.5) s++; return s", "6"},
        {"local x = 1; x += x *= 3; return x", "6"},
        {"local t = { v = 1 }; t.v += t.v *= 4; return t.v", "8"},
        {"local a = [1, 2]; local i = 0; a[i++] += 10; return a[0] + \",\" + i", "11,1"},
        {"local k = 5; local r = k++ + k; return r + \",\" + k", "11,6"},
        {"local x = -2147483649; return x + 1", "-2147483648"},
        {"local x = 7; return x % 4 + x / 2 + x * -1", "-1"},
        {"local n = 9223372036854775807; return n + 1", "-9223372036854775808"},
        {"local f = 1.5; return f < 2 && f >= 1", "true"},
        {"local s = \"b\"; return s < \"c\" ? s + 1 : s + 2", "b1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.source), c.expected) << c.source;
}

TEST_F(CoreLanguage, LoopVariablesAndClosures)
{
    const EvalCase cases[] = {
        // one variable for the whole loop: closures see its last value
        {"local f = []; for (local i = 0; i < 3; i++) f.push(@() i); return f[0]() + f[2]()", "6"},
        // body locals are fresh per iteration, also when leaving with continue
        {"local f = []; for (local i = 0; i < 3; i++) { local j = i; f.push(@() j); if (i == 1) continue; }"
         " return f[0]() + \",\" + f[1]() + \",\" + f[2]()",
         "0,1,2"},
        {"local f = []; foreach (v in [4, 5]) { local w = v; f.push(@() w) } return f[0]() + f[1]()", "9"},
        {"local f; { local hidden = 41; f = function() { return ++hidden } } f(); return f()", "43"},
        {"local f = []; local i = 0; while (i < 2) { local c = i; f.push(@() c); i++; if (i == 2) break } "
         "return f[0]() + \",\" + f[1]()",
         "0,1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.source), c.expected) << c.source;
}

TEST_F(CoreLanguage, TailCallsRunInConstantStack)
{
    EXPECT_EQ(eval("function loop(n, acc) { if (n == 0) return acc; return loop(n - 1, acc + 1) }"
                   " return loop(1000000, 0)"),
              "1000000");
    // a call whose result is stored first is not a tail call, but gives the same result
    EXPECT_EQ(eval("function leaf() { return 3 } function f() { local r = leaf(); return r } return f()"), "3");
}

TEST_F(CoreLanguage, CallResultsLandOutsideTheCalleeFrame)
{
    EXPECT_EQ(eval("local K = class { v = 1; constructor(...) { v = vargv.len() } } return K(1, 2).v"), "2");
    EXPECT_EQ(eval("local K = class { constructor() {} } return typeof K()"), "instance");
    EXPECT_EQ(eval("local f = @(a, b) a * b; local g = f; return g(6, 7)"), "42");
}

TEST_F(CoreLanguage, GeneratorsKeepTheirTrapsAcrossSuspension)
{
    const char* gen = "function g() { try { yield 1; throw \"x\" } catch (e) { yield \"caught \" + e } yield 3 } ";
    EXPECT_EQ(eval(std::string(gen) + "local s = \"\"; foreach (v in g()) s += v + \";\"; return s"),
              "1;caught x;3;");
    EXPECT_EQ(eval(std::string(gen) + "local it = g(); return resume it + \",\" + resume it + \",\" + resume it"),
              "1,caught x,3");
    // a closure made inside the generator keeps sharing the local across suspensions
    EXPECT_EQ(eval("function g() { local x = 1; local f = @() x; yield f; x = 2; yield f; x = 3 }"
                   " local it = g(); local f = resume it; local a = f(); resume it; local b = f(); resume it;"
                   " return a + \",\" + b + \",\" + f()"),
              "1,2,3");
    // an error escaping a generator kills it
    EXPECT_EQ(eval("function g() { yield 1; throw \"boom\" } local it = g(); resume it;"
                   " try { resume it } catch (e) { return e + \" \" + it.getstatus() }"),
              "boom dead");
}

TEST_F(CoreLanguage, ErrorHandlerSeesErrorsNoTryOfTheExecutionCatches)
{
    ASSERT_TRUE(run("log <- []; seterrorhandler(function(e) { log.push(e) })"));
    ASSERT_TRUE(run("try { throw \"caught\" } catch (e) {}"));
    ASSERT_TRUE(run("try { (function() { throw \"via call\" }).call(this) } catch (e) {}"));
    ASSERT_TRUE(run("try { (function() { throw \"via pcall\" }).pcall(this) } catch (e) {}"));
    ASSERT_TRUE(run("try { newthread(function() { throw \"in thread\" }).call() } catch (e) {}"));
    EXPECT_EQ(eval("local s = \"\"; foreach (e in log) s += e + \";\"; return s"), "via call;in thread;");
}

TEST_F(CoreLanguage, NestingLimitsEndInScriptErrors)
{
    std::string error;
    EXPECT_FALSE(run("function r() { return [0].map(@(v) r())[0] } r()", &error));
    EXPECT_EQ(error, "Native stack overflow");
    EXPECT_FALSE(run("class L { function _get(k) { return this[k + \"x\"] } } L().y", &error));
    EXPECT_EQ(error, "Native stack overflow");
    EXPECT_FALSE(run("function down(n) { return 1 + down(n + 1) } down(0)", &error));
    EXPECT_EQ(error, "stack overflow");
    // the compiler refuses absurd nesting instead of exhausting the C stack
    std::string deep = "return " + std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_FALSE(run(deep, &error));
}

TEST_F(CoreLanguage, UnreachableObjectsDieAtOnceAndCyclesOnCollection)
{
    // weak references observe destruction; threads keep temporaries out of this frame
    ASSERT_TRUE(run("function run(f) { return newthread(f).call() }"
                    " function alive(w) { return run(@() w.ref() != null) }"));
    EXPECT_EQ(eval("local w = run(@() {}.weakref()); return alive(w)"), "false");
    EXPECT_EQ(eval("local w = run(function() { local a = {}, b = { a = a }; a.b <- b; return a.weakref() });"
                   " local before = alive(w); collectgarbage(); return before + \" \" + alive(w)"),
              "true false");
    EXPECT_EQ(eval("keep <- {}; keep.self <- keep; collectgarbage(); return keep.self == keep"), "true");
    // a suspended generator holds its `this` weakly, so object and generator die together
    EXPECT_EQ(eval("class C { g = null; constructor() { g = gen() } function gen() { yield 1 } }"
                   " return alive(run(@() C().weakref()))"),
              "false");
}

TEST_F(CoreLanguage, LongChainsAreFreedWithoutDeepRecursion)
{
    ASSERT_TRUE(run("local head = null; for (local i = 0; i < 300000; i++) head = { next = head }; head = null"));
    ASSERT_TRUE(run("local a = []; local cur = a; for (local i = 0; i < 300000; i++) { local n = []; cur.push(n); cur = n }"
                    " cur.push(a); a = cur = null; collectgarbage()"));
}

SQInteger releaseCounter(SQUserPointer p, SQInteger)
{
    ++*static_cast<int*>(p);
    return 0;
}

TEST_F(CoreLanguage, ReleaseHooksRunWhenTheLastReferenceGoes)
{
    static int released = 0;
    released = 0;
    sq_pushroottable(v);
    sq_pushstring(v, "Res", -1);
    sq_newclass(v, SQFalse);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    ASSERT_TRUE(run("holder <- Res()"));
    sq_pushroottable(v);
    sq_pushstring(v, "holder", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_setinstanceup(v, -1, &released);
    sq_setreleasehook(v, -1, releaseCounter);
    sq_pop(v, 2);
    EXPECT_EQ(released, 0);
    ASSERT_TRUE(run("holder = null"));
    EXPECT_EQ(released, 1);
}

struct Buffer
{
    std::vector<unsigned char> bytes;
    size_t pos = 0;
};

SQInteger writeBytes(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* b = static_cast<Buffer*>(up);
    b->bytes.insert(b->bytes.end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    return size;
}

SQInteger readBytes(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* b = static_cast<Buffer*>(up);
    size_t n = std::min(static_cast<size_t>(size), b->bytes.size() - b->pos);
    std::memcpy(data, b->bytes.data() + b->pos, n);
    b->pos += n;
    return static_cast<SQInteger>(n);
}

TEST_F(CoreLanguage, SerializedFunctionsRoundTripAndCorruptOnesAreRejected)
{
    // no loop bound lives in a literal, so no corruption can make it run forever
    const char* src = "local t = 0; foreach (i in [0, 1, 2, 3, 4]) t += i; return t + \"|\" + (@(x) x * 2)(4)";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, static_cast<SQInteger>(std::strlen(src)), "ser", SQFalse)));
    Buffer buf;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, writeBytes, &buf)));
    sq_pop(v, 1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, readBytes, &buf)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
    const SQChar* s = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &s)));
    EXPECT_STREQ(s, "10|8");
    sq_pop(v, 2);

    // flipping any single byte must never yield a function that misbehaves
    for (size_t i = 2; i < buf.bytes.size(); i++)
    {
        Buffer bad = buf;
        bad.pos = 0;
        bad.bytes[i] ^= 0x5A;
        SQInteger top = sq_gettop(v);
        if (SQ_SUCCEEDED(sq_readclosure(v, readBytes, &bad)))
        {
            sq_pushroottable(v);
            sq_call(v, 1, SQFalse, SQFalse);
        }
        sq_settop(v, top);
    }
}

} // namespace
