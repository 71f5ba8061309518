/*
 * Calling and compiling through the embedding API: the stack discipline of
 * sq_call, compile errors and the compiler error handler, the run-time error
 * handler, per-thread root tables and constant tables swapped around a
 * compile (how the server isolates resources), and suspending a VM from C.
 */
#include "SqTestUtil.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

using sqtest::lastError;
using sqtest::VmTest;

// Holds the arguments of the last compiler error handler call. calls counts how many times the
// handler ran.
struct CompileError
{
    std::string desc, source;
    SQInteger line = 0, column = 0;
    int calls = 0;
};
// The handler receives no user pointer, so it reports through this global.
CompileError g_compileError;

void recordCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    g_compileError.desc = desc;
    g_compileError.source = source;
    g_compileError.line = line;
    g_compileError.column = column;
    ++g_compileError.calls;
}

TEST_F(VmTest, CallLeavesTheCalleeAndPushesTheResult)
{
    ASSERT_TRUE(run("function add(a, b) { return a + b }"));
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "add", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushinteger(v, 2);
    sq_pushinteger(v, 40);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue)));
    // The three parameters are popped and the closure is kept because retval was requested. The
    // root pushed for sq_get stays below it, which gives top+3.
    EXPECT_EQ(sq_gettop(v), top + 3); // root, callee, result
    SQInteger r = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &r)));
    EXPECT_EQ(r, 42);
    EXPECT_EQ(sq_gettype(v, -2), OT_CLOSURE);

    // a failing call pops the parameters and pushes nothing
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushinteger(v, 1);
    // Two parameters where add needs three (this, a, b).
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 2, SQTrue, SQFalse)));
    EXPECT_EQ(lastError(v), "wrong number of parameters (2 passed, 3 required)");
    // What remains is the root and the closure from the first lookup.
    EXPECT_EQ(sq_gettop(v), top + 2);
    sq_settop(v, top);
}

TEST_F(VmTest, CallingAClassConstructsAnInstance)
{
    ASSERT_TRUE(run("class P { x = 0; constructor(a) { x = a } }"));
    sq_pushroottable(v);
    sq_pushstring(v, "P", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushinteger(v, 5);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQTrue)));
    EXPECT_EQ(sq_gettype(v, -1), OT_INSTANCE);
    sq_pushstring(v, "x", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger x = 0;
    sq_getinteger(v, -1, &x);
    EXPECT_EQ(x, 5);
    // Pops the root, the class, the instance and the value of x.
    sq_pop(v, 4);
}

TEST_F(VmTest, CompileErrorsReachTheHandlerOnlyWhenRaised)
{
    g_compileError = {};
    sq_setcompilererrorhandler(v, recordCompileError);
    const char* src = "local a = 1\nlocal b = ;\n";
    const SQInteger top = sq_gettop(v);
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, src, static_cast<SQInteger>(std::strlen(src)), "chunk.nut", SQFalse)));
    // A failed compile pushes nothing.
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(lastError(v), "expression expected");
    // With the raise flag false, the error is only stored for lastError and the handler is not
    // called.
    EXPECT_EQ(g_compileError.calls, 0);

    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, src, static_cast<SQInteger>(std::strlen(src)), "chunk.nut", SQTrue)));
    EXPECT_EQ(g_compileError.calls, 1);
    EXPECT_EQ(g_compileError.desc, "expression expected");
    EXPECT_EQ(g_compileError.source, "chunk.nut");
    EXPECT_EQ(g_compileError.line, 2);
    EXPECT_GT(g_compileError.column, 0);
}

struct ByteReader
{
    const char* text;
    size_t pos;
};

// Returning 0 at the terminating NUL ends the input. pos advances only on real characters.
SQInteger readByte(SQUserPointer up)
{
    auto* r = static_cast<ByteReader*>(up);
    char c = r->text[r->pos];
    if (!c)
        return 0;
    ++r->pos;
    return static_cast<unsigned char>(c);
}

TEST_F(VmTest, CompileFromAReaderNamesTheChunk)
{
    ByteReader reader{"return __FILE__ + \":\" + __LINE__", 0};
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compile(v, readByte, &reader, "resource/main.nut", SQTrue)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
    const SQChar* s = nullptr;
    sq_getstring(v, -1, &s);
    // The chunk name passed to sq_compile is what __FILE__ yields, and the source has one line.
    EXPECT_STREQ(s, "resource/main.nut:1");
    sq_pop(v, 2);
}

std::vector<std::string> g_handled;

SQInteger recordRuntimeError(HSQUIRRELVM v)
{
    const SQChar* s = nullptr;
    // The error value is parameter 2. A non-string error is logged as a placeholder rather than
    // dropped.
    g_handled.push_back(SQ_SUCCEEDED(sq_getstring(v, 2, &s)) ? s : "<not a string>");
    return 0;
}

TEST_F(VmTest, RuntimeErrorHandler)
{
    g_handled.clear();
    sq_newclosure(v, recordRuntimeError, 0);
    // Installing pops the closure from the stack.
    sq_seterrorhandler(v);
    // non-closures are refused and not popped
    const SQInteger top = sq_gettop(v);
    sq_pushinteger(v, 1);
    sq_seterrorhandler(v);
    EXPECT_EQ(sq_gettop(v), top + 1);
    sq_pop(v, 1);

    // Compiles src and calls it without keeping a result. raise decides whether the handler sees
    // the error, and the pop removes the closure.
    auto callRaising = [&](const char* src, SQBool raise)
    {
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, static_cast<SQInteger>(std::strlen(src)), "t", SQTrue)));
        sq_pushroottable(v);
        EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, raise)));
        sq_pop(v, 1);
    };
    callRaising("throw \"quiet\"", SQFalse);
    EXPECT_TRUE(g_handled.empty());
    callRaising("local x = {}; x.y = 1", SQTrue);
    ASSERT_EQ(g_handled.size(), 1u);
    EXPECT_EQ(g_handled[0], "the index 'y' does not exist");
    EXPECT_EQ(lastError(v), "the index 'y' does not exist");

    // an error caught by the script never reaches the handler
    g_handled.clear();
    // 28 is the byte length of this source text and must change with it.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "try { throw 1 } catch (e) {}", 28, "t", SQTrue)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    EXPECT_TRUE(g_handled.empty());
}

TEST_F(VmTest, ConstantTableSwappedAroundACompile)
{
    // A resource's own constant table: a clone of the shared one plus host constants.
    sq_pushconsttable(v);
    // Cloning keeps HOST_CONST and the script's own constants out of the shared table, and the
    // original is removed below.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_clone(v, -1)));
    sq_remove(v, -2);
    sq_pushstring(v, "HOST_CONST", -1);
    sq_pushinteger(v, 0xFFFFFFFFll); // an unsigned 32-bit constant stays positive
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    HSQOBJECT resourceConsts;
    sq_getstackobj(v, -1, &resourceConsts);
    // The handle is referenced so the table survives the pop.
    sq_addref(v, &resourceConsts);
    sq_pop(v, 1);

    auto compileUnder = [&](HSQOBJECT* consts, const char* src)
    {
        // The current table stays on the stack until the final setconsttable pops and reinstalls
        // it.
        sq_pushconsttable(v); // saved
        sq_pushobject(v, *consts);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_setconsttable(v)));
        std::string result = eval(src);
        // refresh the handle: the script may have replaced the table
        sq_pushconsttable(v);
        HSQOBJECT now;
        sq_getstackobj(v, -1, &now);
        // The new handle is referenced before the old one is released, so a table that is both old
        // and new never drops to zero references in between.
        sq_addref(v, &now);
        sq_release(v, consts);
        *consts = now;
        sq_pop(v, 1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_setconsttable(v))); // reinstall the saved one
        return result;
    };
    EXPECT_EQ(compileUnder(&resourceConsts, "return HOST_CONST"), "4294967295");
    // const and enum entries go into the installed table. E.B is 1, so the result is 3 + 1 = 4.
    EXPECT_EQ(compileUnder(&resourceConsts, "const LOCAL_CONST = 3; enum E { A, B }; return LOCAL_CONST + E.B"), "4");
    // The constant persisted in the resource table across separate compiles.
    EXPECT_EQ(compileUnder(&resourceConsts, "return LOCAL_CONST"), "3");
    // outside the resource the names are plain (missing) globals
    EXPECT_EQ(eval("return LOCAL_CONST"), "error: the index 'LOCAL_CONST' does not exist");
    EXPECT_EQ(eval("return HOST_CONST"), "error: the index 'HOST_CONST' does not exist");

    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sq_setconsttable(v)));
    EXPECT_EQ(lastError(v), "invalid type, expected table");
    // Clears whatever the failed call left before the handle is released.
    sq_settop(v, 0);
    sq_release(v, &resourceConsts);
}

TEST_F(VmTest, EachThreadCanHaveItsOwnRootTable)
{
    auto makeEnvironment = [&](HSQOBJECT* threadRef)
    {
        // The new thread is pushed on v and referenced before the pop, so it outlives that slot.
        HSQUIRRELVM t = sq_newthread(v, 1024);
        sq_getstackobj(v, -1, threadRef);
        sq_addref(v, threadRef);
        sq_pop(v, 1);
        // a global table with a few names copied from the root table
        sq_newtable(t);
        for (const char* name : {"print", "format", "blob"})
        {
            sq_pushstring(t, name, -1);
            sq_pushroottable(t);
            sq_pushstring(t, name, -1);
            EXPECT_TRUE(SQ_SUCCEEDED(sq_rawget(t, -2)));
            sq_remove(t, -2);
            EXPECT_TRUE(SQ_SUCCEEDED(sq_newslot(t, -3, SQFalse)));
        }
        // Pops the new table and makes it t's root. Only the copied names resolve in it.
        EXPECT_TRUE(SQ_SUCCEEDED(sq_setroottable(t)));
        return t;
    };
    HSQOBJECT ref1, ref2;
    HSQUIRRELVM t1 = makeEnvironment(&ref1);
    HSQUIRRELVM t2 = makeEnvironment(&ref2);
    ASSERT_TRUE(run("value <- \"one\"", nullptr, t1));
    ASSERT_TRUE(run("value <- \"two\"", nullptr, t2));
    EXPECT_EQ(eval("return value", t1), "one");
    EXPECT_EQ(eval("return value", t2), "two");
    EXPECT_EQ(eval("return format(\"%d\", 5)", t1), "5");
    EXPECT_EQ(eval("return typeof getroottable"), "function");
    // getroottable was not copied, so inside t it is missing.
    EXPECT_EQ(eval("return typeof getroottable", t1), "error: the index 'getroottable' does not exist");
    EXPECT_EQ(eval("return \"value\" in getroottable()"), "false");

    sq_pushinteger(t1, 3);
    // A non-table root is refused with "invalid type".
    EXPECT_TRUE(SQ_FAILED(sq_setroottable(t1)));
    EXPECT_EQ(lastError(t1), "invalid type");
    sq_pop(t1, 1);

    sq_release(v, &ref1);
    sq_release(v, &ref2);
    sq_collectgarbage(v);
}

SQInteger suspendWithValue(HSQUIRRELVM v)
{
    // The value pushed before suspending becomes the result of the suspended sq_call (100 below).
    sq_pushinteger(v, 100);
    return sq_suspendvm(v);
}

TEST_F(VmTest, SuspendAndWakeUpFromC)
{
    // The native is added to v's root table, which the new thread resolves wait() against.
    defineNative("wait", suspendWithValue);
    HSQUIRRELVM t = sq_newthread(v, 1024);
    const char* src = "local got = wait(); result <- got + 1; return \"done\"";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(t, src, static_cast<SQInteger>(std::strlen(src)), "t", SQTrue)));
    sq_pushroottable(t);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(t, 1, SQTrue, SQTrue)));
    EXPECT_EQ(sq_getvmstate(t), SQ_VMSTATE_SUSPENDED);
    SQInteger suspended = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinteger(t, -1, &suspended)));
    EXPECT_EQ(suspended, 100);
    sq_pop(t, 1);

    // Pushed before waking, this value is what wait() returns inside the script: 41 + 1 gives
    // result 42.
    sq_pushinteger(t, 41); // the value wait() returns
    ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(t, SQTrue, SQTrue, SQTrue, SQFalse)));
    EXPECT_EQ(sq_getvmstate(t), SQ_VMSTATE_IDLE);
    const SQChar* s = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(t, -1, &s)));
    EXPECT_STREQ(s, "done");
    EXPECT_EQ(eval("return result"), "42");

    // The thread finished and is idle, so a second wake-up fails.
    EXPECT_TRUE(SQ_FAILED(sq_wakeupvm(t, SQFalse, SQFalse, SQFalse, SQFalse)));
    EXPECT_EQ(lastError(t), "cannot resume a vm that is not running any code");
    // Pops the thread that sq_newthread left on v.
    sq_pop(v, 1);
}

TEST_F(VmTest, ScriptThreadsDrivenByATimerLibrary)
{
    // The shape of the server's `thread` library: run a function on a new thread, and
    // keep waking it with the delay it suspended with until it finishes or fails.
    ASSERT_TRUE(run(R"(
        log <- []
        function drive(th, value) {
            while (th.getstatus() == "suspended") { log.push(value); value = th.wakeup() }
        }
        function create(f) {
            local th = newthread(f)
            try { drive(th, th.call()) } catch (e) { return e }
            return null
        }
        create(function() { suspend(100); suspend(250); log.push("end") })
        failed <- create(function() { suspend(5); throw "bad" })
    )"));
    // The first thread logs each suspend value and then "end". The second logs 5, and its throw
    // escapes through wakeup into create's catch.
    EXPECT_EQ(eval("local s = \"\"; foreach (x in log) s += x + \" \"; return s"), "100 250 end 5 ");
    EXPECT_EQ(eval("return failed"), "bad");
}

} // namespace

namespace
{

std::string g_stackDump;

// The server's run-time error handler: the message, then one line per call level from 1.
SQInteger dumpStack(HSQUIRRELVM v)
{
    const SQChar* message = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(v, 2, &message)))
        g_stackDump += std::string(message) + "\n";
    SQStackInfos si;
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
    {
        g_stackDump += "[" + std::to_string(level) + "] " + (si.funcname ? si.funcname : "unknown_function") + " " +
                       (si.source ? si.source : "unknown_source_file") + ":" + std::to_string(si.line) + "\n";
    }
    return 0;
}

TEST_F(VmTest, ErrorHandlerSeesTheWholeCallStack)
{
    g_stackDump.clear();
    // Debug info gives each frame its source line.
    sq_enabledebuginfo(v, SQTrue);
    sq_newclosure(v, dumpStack, 0);
    sq_seterrorhandler(v);
    const char* src = "function inner() {\n  throw \"broken\"\n}\nfunction outer() {\n  local f = function() {\n"
                      "    inner()\n  }\n  f()\n}\nouter()\n";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, static_cast<SQInteger>(std::strlen(src)), "res.nut", SQTrue)));
    sq_pushroottable(v);
    // The call fails and the handler runs before sq_call returns, so the dump is complete when
    // checked.
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    EXPECT_EQ(g_stackDump, "broken\n"
                           "[1] inner res.nut:2\n"
                           "[2] unknown_function res.nut:6\n"
                           "[3] outer res.nut:8\n"
                           "[4] main res.nut:10\n");
}

} // namespace
