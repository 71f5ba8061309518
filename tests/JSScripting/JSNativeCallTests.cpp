// Calls from JavaScript into the reflected script API: plain functions,
// methods and accessors through the call state, the exact messages of failed
// calls (as a catch block sees them, and in the log with file and line),
// published classes with inheritance, JavaScript subclasses, sealed wrappers,
// constructors, the console, promises and the thread helpers.
#include "Engine/Script/ArgumentString.h"
#include "JSTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using JSNativeCalls = JSTest;

// The message a failing script statement throws, as a catch block sees it.
std::string ErrorOf(CJSTestHost& Host, const std::string& strCode)
{
    Host.m_Captured.Clear();
    if (!Host.Run("try { " + strCode + "; test.capture('no error'); } catch (e) { test.capture(String(e.message)); }"))
        return "script failed";
    const CArgument* pMessage = Host.Captured(0);
    return pMessage && pMessage->GetType() == ARGUMENT_STRING
               ? static_cast<const CArgumentString*>(pMessage)->GetString()
               : "not a string";
}

TEST_F(JSNativeCalls, LibraryFunctionsAnswerThroughTheCallState)
{
    // 67174915 is 0x04010203: the fourth argument goes in the top byte, then the first, second and
    // third. With three arguments the top byte is 0xFF, so toColour(255, 0, 0) is 0xFFFF0000,
    // negative as an int32.
    EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(1, 2, 3, 4)")), 67174915);
    EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(255, 0, 0)")), static_cast<int32_t>(0xFFFF0000u));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("new Vec3(3, 4, 0).length === 5")));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("new Vec3(1, 0, 0).distance(new Vec3(4, 4, 0)) === 5")));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("String(new Vec2(1, 2)) !== ''")));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("reflection.tostring(new test.Thing()) === 'Thing thing'")));
    // Namespace aliases and properties, the declared parameter counts.
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("checks === test && toColour.length === 3 && test.capture.length === 0")));
    // The += reads the counter through its getter, then writes 42 through its setter to the native
    // field.
    ASSERT_TRUE(m_Host.Run("test.counter = 41; test.counter += 1"));
    EXPECT_EQ(m_Host.m_iCounter, 42);
    // An accessor with only a getter throws on assignment.
    EXPECT_EQ(ErrorOf(m_Host, "test.version = 1"), "setting getter-only property \"version\"");
}

TEST_F(JSNativeCalls, FailedCallsThrowExactlyTheErrorsOfTheBinding)
{
    struct SCase
    {
        const char* m_szCode;
        const char* m_szMessage;
    };
    // Argument numbers count from 1: toColour(1, 2) lacks the third, so the message names argument
    // 3. A 4x4 matrix has 16 elements, so index 16 is the first one out of range. The last two
    // cases show that wrappers and Vec3 take no new properties.
    const SCase Cases[] = {
        {"toColour('2', 1, 1)", "Expected integer for argument 1"},
        {"toColour(1, 2)", "Expected integer for argument 3"},
        {"test.fail('went wrong')", "went wrong"},
        {"new Probe().add.call({}, 1)", "'add' called on an object that does not implement interface Referenceable."},
        {"Probe.prototype.add(1)", "'add' called on an object that does not implement interface Referenceable."},
        {"Object.getOwnPropertyDescriptor(test.Thing.prototype, 'name').get.call(5)",
         "'name' called on an object that does not implement interface Referenceable."},
        {"new Probe().add('x')", "Expected integer for argument 1"},
        {"new Matrix4x4().getElement(16)", "invalid index"},
        {"Probe()", "Constructor Probe requires 'new'"},
        {"new reflection.Function()", "Illegal constructor."},
        {"new Probe().extra = 1", "can't define property \"extra\": Object is not extensible"},
        {"new Vec3(1, 2, 3)[7] = 1", "can't define property \"7\": Object is not extensible"},
    };
    for (const SCase& Case : Cases)
        EXPECT_EQ(ErrorOf(m_Host, Case.m_szCode), Case.m_szMessage) << Case.m_szCode;
}

TEST_F(JSNativeCalls, UncaughtErrorsAreLoggedWithFileAndLine)
{
    EXPECT_FALSE(m_Host.Run("const x = 1;\ntoColour('red')", "colours.js"));
    EXPECT_TRUE(m_Host.m_Log.Contains("Error: Expected integer for argument 1"));
    EXPECT_TRUE(m_Host.m_Log.Contains("File: colours.js Line: 2 Column: 9"));
    EXPECT_FALSE(m_Host.Run("\n\nlet t = null;\nt.x", "null.js"));
    EXPECT_TRUE(m_Host.m_Log.Contains("TypeError: t is null"));
    EXPECT_TRUE(m_Host.m_Log.Contains("File: null.js Line: 4"));
    EXPECT_FALSE(m_Host.Run("let = = 1", "syntax.js"));
    EXPECT_TRUE(m_Host.m_Log.Contains("SyntaxError"));
    EXPECT_TRUE(m_Host.m_Log.Contains("File: syntax.js Line: 1"));
    EXPECT_FALSE(m_Host.Run("throw {a: 1}", "object.js"));
    EXPECT_TRUE(m_Host.m_Log.Contains("uncaught exception: [object Object]"));
    // All code is strict, and the environment carries on after an error.
    EXPECT_FALSE(m_Host.Run("undeclared = 1", "strict.js"));
    EXPECT_TRUE(m_Host.m_Log.Contains("ReferenceError: assignment to undeclared variable undeclared"));
    // The same environment still evaluates after the errors: blue 1 with the optional fourth
    // argument 0 gives 1.
    EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(0, 0, 1, 0)")), 1);
}

TEST_F(JSNativeCalls, ClassesInheritAndJavaScriptClassesDeriveFromThem)
{
    ASSERT_TRUE(m_Host.Run(R"(
        const p = new Probe();
        p.name = "probe";
        test.capture(p.name, p.id, p.add(3), p.describe(), p instanceof test.Thing, p instanceof Probe,
                     new test.Thing() instanceof Probe, p.unknown, Object.getPrototypeOf(Probe.prototype) ===
                     test.Thing.prototype);
    )")) << m_Host.m_Log.GetText();
    // Index order follows the capture arguments above: name, id, add(3), describe(), then the
    // instanceof tests, the unknown property and the prototype link.
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(0))->GetView(), "probe");
    EXPECT_EQ(ToInteger(m_Host.Captured(1)), 7);
    // A new Probe starts with id 7, and add(3) returns 10.
    EXPECT_EQ(ToInteger(m_Host.Captured(2)), 10);
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(3))->GetView(), "Thing probe");
    EXPECT_TRUE(IsTrue(m_Host.Captured(4)));
    EXPECT_TRUE(IsTrue(m_Host.Captured(5)));
    // A plain Thing is not a Probe, since inheritance runs only from Probe to Thing.
    EXPECT_FALSE(IsTrue(m_Host.Captured(6)));
    EXPECT_EQ(m_Host.Captured(7)->GetType(), ARGUMENT_UNDEFINED);
    EXPECT_TRUE(IsTrue(m_Host.Captured(8)));

    // A JavaScript subclass: its instances are native objects, take new properties and methods.
    ASSERT_TRUE(m_Host.Run(R"(
        class Sensor extends Probe {
            constructor(step) { super(); this.step = step; }
            tick() { return this.add(this.step); }
        }
        const s = new Sensor(5);
        s.label = "extra";
        test.capture(s.tick(), s.tick(), s instanceof Sensor, s instanceof Probe, s.label, s);
    )")) << m_Host.m_Log.GetText();
    // Each tick adds the step to the id: 7 + 5 = 12, then 17.
    EXPECT_EQ(ToInteger(m_Host.Captured(0)), 12);
    EXPECT_EQ(ToInteger(m_Host.Captured(1)), 17);
    EXPECT_TRUE(IsTrue(m_Host.Captured(2)));
    EXPECT_TRUE(IsTrue(m_Host.Captured(3)));
    ASSERT_EQ(m_Host.Captured(5)->GetType(), ARGUMENT_OBJECT);
    // The captured subclass instance is the native object itself, and its field holds the 17 the
    // ticks left.
    auto* pThing = static_cast<CThing*>(static_cast<const CArgumentObject*>(m_Host.Captured(5))->GetObject());
    EXPECT_EQ(pThing->m_iId, 17);
}

TEST_F(JSNativeCalls, TheSameNativeObjectIsTheSameWrapper)
{
    auto* pThing = new CThing(m_Host.m_pProbeClass);
    m_Host.SetGive(new CArgumentObject(pThing));
    // Two hand-outs of the same native object give the identical wrapper.
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("test.give() === test.give()")));
    ASSERT_TRUE(m_Host.Run("globalThis.kept = test.give()"));
    // Collecting while "kept" holds the wrapper must not break the object-to-wrapper mapping.
    m_Host.m_pBinding->CollectGarbage();
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("test.give() === kept && kept.id === 7")));
    // Drops the reference created with new, which SetGive(new CArgumentObject(pThing)) holds
    // alongside.
    pThing->Release();
}

TEST_F(JSNativeCalls, ConsolePromisesAndThreads)
{
    ASSERT_TRUE(m_Host.Run(R"(
        console.log("first", "second");
        console.warn("careful");
        console.error(42);
        console.assert(1 === 2, "one is not two");
        console.assert(true, "not written");
    )"));
    // The line may end in either \n or \r. console.log writes only its first argument, so "second"
    // must not appear.
    EXPECT_TRUE(m_Host.m_Log.Contains("first\n") || m_Host.m_Log.Contains("first\r"));
    EXPECT_FALSE(m_Host.m_Log.Contains("second"));
    EXPECT_TRUE(m_Host.m_Log.Contains("careful"));
    EXPECT_TRUE(m_Host.m_Log.Contains("42"));
    EXPECT_TRUE(m_Host.m_Log.Contains("one is not two"));
    // console.assert logs only when its condition is false.
    EXPECT_FALSE(m_Host.m_Log.Contains("not written"));

    // Reactions and async functions run when the script call returns, in order.
    ASSERT_TRUE(m_Host.Run(R"(
        const order = [];
        Promise.resolve(1).then(v => order.push("then " + v));
        (async () => { order.push("async start"); await null; order.push("async end"); })();
        order.push("sync");
        globalThis.order = order;
    )"));
    // The async function runs up to its await synchronously. The then-reaction, queued first, runs
    // before the async continuation, and both run after "sync".
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("order.join() === 'async start,sync,then 1,async end'")));
    // A rejection nobody handles is logged; a handled one is not.
    ASSERT_TRUE(m_Host.Run("Promise.reject(new Error('handled')).catch(() => {}); Promise.reject(new Error('lost'));"));
    // Only the rejection with no handler reaches the log.
    EXPECT_TRUE(m_Host.m_Log.Contains("Error: lost"));
    EXPECT_FALSE(m_Host.m_Log.Contains("Error: handled"));

    // thread.create resumes a generator through setTimeout with the delay it yields.
    ASSERT_TRUE(m_Host.Run("thread.create(function* () { test.capture('a'); yield thread.wait(500); "
                           "test.capture('b'); yield 20; test.capture('c'); })"));
    ASSERT_EQ(m_Host.m_Timers.size(), 1u);
    EXPECT_EQ(m_Host.m_Timers[0].m_uiDelay, 500u);
    // The timer is copied before clearing the list, so the timer the resumed generator registers
    // is the only one left afterwards.
    STimer Timer = m_Host.m_Timers[0];
    m_Host.m_Timers.clear();
    ASSERT_TRUE(Timer.m_pFunction->Call(*Timer.m_pArguments, nullptr));
    // Resuming runs up to the next yield and captures 'b'.
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(0))->GetView(), "b");
    ASSERT_EQ(m_Host.m_Timers.size(), 1u);
    // A plain number yielded is used as the next delay.
    EXPECT_EQ(m_Host.m_Timers[0].m_uiDelay, 20u);
}

} // namespace
