/*
 * VM lifecycle through the embedding API: creation and teardown, host
 * pointers on VMs and the shared state, threads created from C and from
 * scripts, and the release hooks that tell the host when VMs and objects die.
 */
#include "SqTestUtil.h"

#include <cstring>

namespace
{

using sqtest::VmTest;

struct HookLog
{
    int calls = 0;
    SQInteger lastSize = -1;
};

SQInteger countHook(SQUserPointer p, SQInteger size)
{
    auto* log = static_cast<HookLog*>(p);
    if (log)
    {
        ++log->calls;
        log->lastSize = size;
    }
    return 1;
}

TEST(SquirrelVm, OpenCloseAndSharedState)
{
    EXPECT_EQ(sq_getversion(), 320);
    HookLog vmHook, sharedHook;
    HSQUIRRELVM v = sq_open(1024);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    EXPECT_EQ(sq_gettop(v), 0);

    sq_setforeignptr(v, &vmHook);
    sq_setsharedforeignptr(v, &sharedHook);
    sq_setvmreleasehook(v, countHook);
    sq_setsharedreleasehook(v, countHook);
    EXPECT_EQ(sq_getforeignptr(v), &vmHook);
    EXPECT_EQ(sq_getsharedforeignptr(v), &sharedHook);
    EXPECT_EQ(sq_getvmreleasehook(v), countHook);
    EXPECT_EQ(sq_getsharedreleasehook(v), countHook);

    // Threads share the shared state's pointer.
    HSQUIRRELVM t = sq_newthread(v, 1024);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sq_gettype(v, -1), OT_THREAD);
    EXPECT_EQ(sq_getsharedforeignptr(t), &sharedHook);
    sq_pop(v, 1);

    sq_close(v);
    EXPECT_EQ(vmHook.calls, 1);
    EXPECT_EQ(sharedHook.calls, 1);
    EXPECT_EQ(sharedHook.lastSize, 0);
}

TEST_F(VmTest, ThreadReleaseHookFiresWhenTheLastReferenceGoes)
{
    HookLog log;
    HSQUIRRELVM t = sq_newthread(v, 1024);
    ASSERT_NE(t, nullptr);
    sq_setforeignptr(t, &log);
    sq_setvmreleasehook(t, countHook);

    HSQOBJECT handle;
    sq_getstackobj(v, -1, &handle);
    sq_addref(v, &handle);
    sq_pop(v, 1);
    EXPECT_EQ(log.calls, 0) << "the host reference keeps the thread alive";
    EXPECT_TRUE(sq_release(v, &handle));
    EXPECT_EQ(log.calls, 1) << "released as soon as the last reference went";
}

SQInteger readForeignPointer(HSQUIRRELVM v)
{
    sq_pushuserpointer(v, sq_getforeignptr(v));
    return 1;
}

TEST_F(VmTest, ForeignPointerOfNewThreads)
{
    int marker = 0;
    sq_setforeignptr(v, &marker);
    defineNative("foreign", readForeignPointer);

    // A thread made from C starts without one: the host sets it (as the server does for
    // every environment thread)...
    HSQUIRRELVM t = sq_newthread(v, 1024);
    EXPECT_EQ(sq_getforeignptr(t), nullptr);
    sq_setforeignptr(t, &marker);
    EXPECT_EQ(sq_getforeignptr(t), &marker);
    sq_pop(v, 1);

    // ...while a thread a script makes inherits its creator's, so natives it calls find the host.
    sq_pushroottable(v);
    sq_pushstring(v, "viaThread", -1);
    ASSERT_TRUE(run("viaThread <- newthread(function() { return foreign() }).call()"));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQUserPointer seen = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getuserpointer(v, -1, &seen)));
    EXPECT_EQ(seen, &marker);
    sq_pop(v, 2);
}

TEST_F(VmTest, ThreadsStartWithTheCreatorsRootTableAndErrorHandler)
{
    ASSERT_TRUE(run("shared <- 7; function onError(e) { ::caught <- e }; seterrorhandler(onError)"));
    HSQUIRRELVM t = sq_newthread(v, 1024);
    EXPECT_EQ(eval("return shared", t), "7");
    std::string error;
    EXPECT_FALSE(run("throw \"boom\"", &error, t));
    // run() calls without raiseerror, so use sq_call with raiseerror for the handler
    const char* src = "throw \"raised\"";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(t, src, static_cast<SQInteger>(std::strlen(src)), "t", SQFalse)));
    sq_pushroottable(t);
    EXPECT_TRUE(SQ_FAILED(sq_call(t, 1, SQFalse, SQTrue)));
    sq_pop(t, 1);
    EXPECT_EQ(eval("return caught"), "raised");
    sq_pop(v, 1);
}

TEST_F(VmTest, PrintAndErrorFunctions)
{
    EXPECT_EQ(sq_getprintfunc(v), sqtest::printToOutput);
    EXPECT_EQ(sq_geterrorfunc(v), sqtest::errorToOutput);
    ASSERT_TRUE(run("print(\"a\" + 1); error(\"e\"); print(2.5)"));
    EXPECT_EQ(output.out, "a12.5");
    EXPECT_EQ(output.err, "e");
    sq_setprintfunc(v, nullptr, nullptr);
    EXPECT_TRUE(run("print(\"silent\"); error(\"silent\")"));
    EXPECT_EQ(output.out, "a12.5");
}

TEST_F(VmTest, CloseRunsReleaseHooksOfLiveObjects)
{
    HookLog instanceLog;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setinstanceup(v, -1, &instanceLog)));
    sq_setreleasehook(v, -1, countHook);
    EXPECT_EQ(sq_getreleasehook(v, -1), countHook);
    // Held by the registry only: nothing but close() can end it.
    sq_pushregistrytable(v);
    sq_pushstring(v, "keep", -1);
    sq_push(v, -3);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    sq_pop(v, 3);
    sq_collectgarbage(v);
    EXPECT_EQ(instanceLog.calls, 0);
    sq_close(v);
    v = nullptr;
    EXPECT_EQ(instanceLog.calls, 1);
    EXPECT_EQ(instanceLog.lastSize, 0);
}

} // namespace
