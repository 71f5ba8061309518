/*
 * The interrupt hook: the host's guard against runaway scripts. It is called
 * as loops go round and functions are called, a failure it reports stops the
 * script whatever try blocks surround the loop, even across native calls, and
 * once the error has reached the host, scripts catch errors as before.
 */
#include "SqTestUtil.h"

#include <string>

namespace
{

using sqtest::VmTest;

int g_iCalls = 0;
int g_iAllowed = 0;

SQInteger CountingHook(HSQUIRRELVM v)
{
    ++g_iCalls;
    if (g_iCalls <= g_iAllowed)
        return SQ_OK;
    return sq_throwerror(v, "stopped by the host");
}

// callback(f): calls f from native code and reports its failure as an error of its own.
SQInteger CallBack(HSQUIRRELVM v)
{
    sq_push(v, 2);
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)))
        return sq_throwerror(v, "callback failed");
    return 0;
}

class SquirrelInterrupt : public VmTest
{
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        g_iCalls = 0;
        g_iAllowed = 3;
        defineNative("callback", CallBack, 2, ".c");
        sq_setinterrupthook(v, CountingHook, 100);
    }
};

TEST_F(SquirrelInterrupt, EndlessLoopsAreStoppedThroughEveryTry)
{
    struct SCase
    {
        const char* m_szScript;
        const char* m_szError;
    };
    const SCase rgCases[] = {
        {"while (true) {}", "stopped by the host"},
        {"for (;;) {}", "stopped by the host"},
        {"do {} while (true)", "stopped by the host"},
        {"local i = 0; while (true) { try { while (true) { i++ } } catch (e) { i = 0 } }", "stopped by the host"},
        {"function f() { try { f() } catch (e) { f() } } f()", "stopped by the host"},
        {"local g = function() { while (true) yield 1 }; foreach (x in g()) {}", "stopped by the host"},
        // The native's own report of the failure carries on, as uncatchable as the stop.
        {"while (true) { try { callback(function() { while (true) {} }) } catch (e) {} }", "callback failed"},
    };
    for (const SCase& Case : rgCases)
    {
        g_iCalls = 0;
        std::string strError;
        EXPECT_FALSE(run(Case.m_szScript, &strError)) << Case.m_szScript;
        EXPECT_EQ(strError, Case.m_szError) << Case.m_szScript;
        EXPECT_EQ(g_iCalls, g_iAllowed + 1) << Case.m_szScript;
    }
}

TEST_F(SquirrelInterrupt, ScriptsCatchErrorsAgainOnceTheInterruptReachedTheHost)
{
    EXPECT_FALSE(run("while (true) {}"));
    sq_setinterrupthook(v, nullptr, 0);
    EXPECT_EQ(eval("try { throw \"mine\" } catch (e) { return e }"), "mine");
    // Short scripts stay below the interval and never see the hook.
    sq_setinterrupthook(v, CountingHook, 1000000);
    g_iCalls = 0;
    EXPECT_EQ(eval("local n = 0; for (local i = 0; i < 1000; i++) n += i; return n"), "499500");
    EXPECT_EQ(g_iCalls, 0);
}

} // namespace
