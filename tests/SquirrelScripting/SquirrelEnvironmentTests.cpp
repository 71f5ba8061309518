// Script environments: what one resource's scripts can see (their own globals
// and constants), errors reported with file and line, the thread library,
// native code holding closures past the end of their environment, and the
// runaway-script guard.
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "SquirrelTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using SquirrelEnvironments = SquirrelTest;

// Tests how each Squirrel script environment is isolated and guarded, driving scripts through the
// per-test host m_Host. Run compiles and runs a script in the default environment or a given one
// and reports success. test.capture stores values that Captured reads back by position, m_Timers
// collects what setTimeout and thread waits schedule, and m_Log holds logged errors. StringOf and
// IsTrue turn captured values into plain C++ values, falling back to a marker string or false when
// a value is missing or of another type. Timers are fired by hand through their stored function,
// so the tests decide when waiting threads and handlers resume.
std::string StringOf(const CArgument* pValue)
{
    return pValue && pValue->GetType() == ARGUMENT_STRING ? static_cast<const CArgumentString*>(pValue)->GetString()
                                                          : "(not a string)";
}

bool IsTrue(const CArgument* pValue)
{
    return pValue && pValue->GetType() == ARGUMENT_BOOLEAN && static_cast<const CArgumentBoolean*>(pValue)->m_bValue;
}

TEST_F(SquirrelEnvironments, ResourcesSeeNeitherEachOthersGlobalsNorConstants)
{
    // A second environment on the same binding, checked against the default environment's globals
    // and constants.
    Strong<CScriptEnvironment> pOther = m_Host.NewEnvironment();
    ASSERT_TRUE(m_Host.Run("shared <- \"mine\"; const LIMIT = 3; enum Colour { Red = 7 }"));
    ASSERT_TRUE(m_Host.Run("shared <- \"theirs\"; test.capture(getconsttable().rawin(\"LIMIT\"),"
                           " getconsttable().rawin(\"Colour\"))",
                           "other.nut", pOther.Get()))
        << m_Host.m_Log.GetText();
    // Neither the const nor the enum from the first environment appears in the other environment's
    // const table.
    EXPECT_FALSE(IsTrue(m_Host.Captured(0)));
    EXPECT_FALSE(IsTrue(m_Host.Captured(1)));
    ASSERT_TRUE(m_Host.Run("test.capture(shared, LIMIT, Colour.Red)")) << m_Host.m_Log.GetText();
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "mine");
    EXPECT_EQ(m_Host.Captured(1)->GetType(), ARGUMENT_INTEGER);
    // LIMIT belongs only to the first environment, so the same script fails to run in the other.
    EXPECT_FALSE(m_Host.Run("local x = LIMIT", "other.nut", pOther.Get()));
}

TEST_F(SquirrelEnvironments, ErrorsAreLoggedWithFileAndLine)
{
    EXPECT_FALSE(m_Host.Run("local a = 1;\nlocal b = = 2;\n", "/resources/broken/main.nut"));
    EXPECT_TRUE(m_Host.m_Log.Contains("sqvm: '/resources/broken/main.nut' (Ln:2 Col:")) << m_Host.m_Log.GetText();
    EXPECT_FALSE(m_Host.Run("function f() {\n  throw \"boom\"\n}\nf()\n", "/resources/thrower/main.nut"));
    EXPECT_TRUE(m_Host.m_Log.Contains("sqvm: boom.")) << m_Host.m_Log.GetText();
    EXPECT_TRUE(m_Host.m_Log.Contains("function [f()] /resources/thrower/main.nut line [2]"));
    EXPECT_TRUE(m_Host.m_Log.Contains("function [main()] /resources/thrower/main.nut line [4]"));
    // The environment keeps working after both.
    EXPECT_TRUE(m_Host.Run("print(\"still here\")"));
    EXPECT_TRUE(m_Host.m_Log.Contains("still here"));
}

TEST_F(SquirrelEnvironments, ThreadsWaitThroughSetTimeoutAndTheirErrorsAreAnswered)
{
    // thread.create runs the function up to its first thread.wait and yields null, captured as
    // "returned". Each wait leaves one timer whose delay is the waited milliseconds.
    ASSERT_TRUE(m_Host.Run("local r = thread.create(function() { test.capture(\"before\"); local t = thread.wait(100);"
                           " test.capture(\"after\"); thread.wait(20); test.capture(\"end\") });"
                           "test.capture(r == null ? \"returned\" : r)"))
        << m_Host.m_Log.GetText();
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "returned");
    ASSERT_EQ(m_Host.m_Timers.size(), 1u);
    EXPECT_EQ(m_Host.m_Timers[0].m_uiDelay, 100u);
    // Copied out before clearing m_Timers, because calling it schedules the next wait's timer into
    // the same list.
    Strong<CFunction> pWake = m_Host.m_Timers[0].m_pFunction;
    m_Host.m_Timers.clear();
    EXPECT_TRUE(pWake->Call(CArgumentArray(), nullptr)) << m_Host.m_Log.GetText();
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "after");
    ASSERT_EQ(m_Host.m_Timers.size(), 1u);
    EXPECT_EQ(m_Host.m_Timers[0].m_uiDelay, 20u);
    pWake = m_Host.m_Timers[0].m_pFunction;
    m_Host.m_Timers.clear();
    EXPECT_TRUE(pWake->Call(CArgumentArray(), nullptr));
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "end");
    EXPECT_TRUE(m_Host.m_Timers.empty());

    // A thread that throws before waiting hands its error back as the result of create.
    ASSERT_TRUE(m_Host.Run("test.capture(thread.create(function() { throw \"oops\" }))"));
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "oops");
    // Only threads a script made may wait.
    EXPECT_FALSE(m_Host.Run("suspend(5)"));
    // The failed suspend leaves the environment usable.
    EXPECT_TRUE(m_Host.Run("test.capture(1)"));
}

TEST_F(SquirrelEnvironments, ClosuresOfAGoneEnvironmentAreNotCalled)
{
    ASSERT_TRUE(m_Host.Run("setTimeout(function() { test.capture(\"ran\") }, 10)"));
    ASSERT_EQ(m_Host.m_Timers.size(), 1u);
    // The timer still holds the destroyed environment's closure. Calling it afterwards fails and
    // runs no script code.
    m_Host.m_pEnvironment->Destroy();
    m_Host.m_Captured.Clear();
    EXPECT_FALSE(m_Host.m_Timers[0].m_pFunction->Call(CArgumentArray(), nullptr));
    EXPECT_EQ(m_Host.Captured(0), nullptr);
    m_Host.m_pBinding->CollectGarbage();
}

TEST_F(SquirrelEnvironments, AResourceThatStopsItselfFinishesItsRunFirst)
{
    // test.stop destroys the environment mid-run, yet the rest of the script still runs and
    // captures kept.len() and Probe().id.
    ASSERT_TRUE(m_Host.Run("local kept = [1, 2, 3]; test.stop(); test.capture(kept.len(), Probe().id)"))
        << m_Host.m_Log.GetText();
    EXPECT_EQ(m_Host.Captured(0)->GetType(), ARGUMENT_INTEGER);
    // Once the run has finished, the stopped environment no longer runs scripts.
    EXPECT_FALSE(m_Host.Run("test.capture(1)"));
    m_Host.m_pBinding->CollectGarbage();
    EXPECT_EQ(CThing::s_iLive, 0);
}

class SquirrelWatchdog : public SquirrelTest
{
protected:
    // SetLimit is static, so the 100 ms limit is restored to the default in the destructor for the
    // tests that follow.
    SquirrelWatchdog() { CScriptWatchdog::SetLimit(100); }
    ~SquirrelWatchdog() override { CScriptWatchdog::SetLimit(CScriptWatchdog::DEFAULT_LIMIT_MS); }
};

TEST_F(SquirrelWatchdog, RunawayScriptsAreStoppedWhereverTheyLoop)
{
    const char* const rgszScripts[] = {
        "while (true) {}",
        "while (true) { try { while (true) {} } catch (e) {} }",
        "test.call(function() { while (true) {} })",
        "try { test.call(function() { while (true) {} }) } catch (e) { while (true) {} }",
        "thread.create(function() { while (true) {} }); while (true) {}",
    };
    for (const char* szScript : rgszScripts)
    {
        EXPECT_FALSE(m_Host.Run(szScript, "/resources/spinner/main.nut")) << szScript;
        EXPECT_TRUE(m_Host.m_Log.Contains("sqvm: script stopped after running for more than 100 ms."));
        EXPECT_TRUE(m_Host.m_Log.Contains("/resources/spinner/main.nut line [1]"));
    }
    EXPECT_TRUE(m_Host.Run("test.capture(\"alive\")"));
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "alive");
}

TEST_F(SquirrelWatchdog, AHandlerThatLoopsIsStoppedAndTheNextOneRuns)
{
    ASSERT_TRUE(m_Host.Run("setTimeout(function() { local i = 0; while (true) i++ }, 1);"
                           "setTimeout(function() { test.capture(\"second\") }, 1)"));
    ASSERT_EQ(m_Host.m_Timers.size(), 2u);
    // Each call from native code has its own deadline.
    EXPECT_FALSE(m_Host.m_Timers[0].m_pFunction->Call(CArgumentArray(), nullptr));
    // The second handler runs normally after the first was stopped.
    EXPECT_TRUE(m_Host.m_Timers[1].m_pFunction->Call(CArgumentArray(), nullptr));
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "second");
}

} // namespace
