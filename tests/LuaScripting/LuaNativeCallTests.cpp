// Calls from Lua into the reflected script API: plain functions and methods
// through the call state, the exact messages of failed calls (as pcall sees
// them, and in the log with chunk and line), classes with inheritance,
// properties and constructors, namespace properties, and the lifetime of
// native objects held by scripts.
#include "Engine/Script/ArgumentString.h"
#include "LuaTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using LuaNativeCalls = LuaTest;

// The message a failing script expression raises, as pcall hands it back.
std::string ErrorOf(CLuaTestHost& Host, const std::string& strCode)
{
    // Clearing first makes indexes 0 and 1 this run's capture. Wrapping the code in a function
    // lets a case use return.
    Host.m_Captured.Clear();
    // Each outcome gets its own marker: the wrapper failing, pcall succeeding, or a non-string
    // error value. A mismatch then shows which way a case went.
    if (!Host.Run("local ok, e = pcall(function() " + strCode + " end) test.capture(ok, e)"))
        return "script failed";
    if (IsTrue(Host.Captured(0)))
        return "no error";
    const CArgument* pMessage = Host.Captured(1);
    return pMessage && pMessage->GetType() == ARGUMENT_STRING
               ? static_cast<const CArgumentString*>(pMessage)->GetString()
               : "not a string";
}

TEST_F(LuaNativeCalls, LibraryFunctionsAnswerThroughTheCallState)
{
    // Arguments are r, g, b, a packed as a·2^24 + r·2^16 + g·2^8 + b: 4·16777216 + 65536 + 512 + 3
    // = 67174915.
    EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(1, 2, 3, 4)")), 67174915);
    // With alpha omitted it defaults to 255. 0xFFFF0000 comes back as a signed 32-bit integer.
    EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(255, 0, 0)")), static_cast<int32_t>(0xFFFF0000u));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("inPoly(Vec2(0.5, 0.5), {0, 0}, {1, 0}, {1, 1}, {0, 1})")));
    // 3-4-5 triangles: the length of (3,4,0), and the distance from (1,0,0) to (4,4,0), √(9+16),
    // are both exactly 5.
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("Vec3(3, 4, 0).length == 5")));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("Vec3(1, 0, 0):distance(Vec3(4, 4, 0)) == 5")));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("tostring(Vec2(1, 2)) == 'X: 1.000 Y: 2.000'")));
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("reflection.tostring(test.Thing()) == 'Thing thing'")));
}

TEST_F(LuaNativeCalls, FailedCallsRaiseExactlyTheCallStatesMessage)
{
    struct SCase
    {
        const char* m_szCode;
        const char* m_szMessage;
    };
    const SCase Cases[] = {
        {"toColour('2', 1, 1)", "Expected integer for argument 1"},
        {"toColour(1, 2)", "Expected integer for argument 3"},
        {"test.fail('went wrong')", "went wrong"},
        // A method called with "." has no `this`.
        {"local v = Vec3(1, 2, 3); return v.normalise()", "'this' is null"},
        {"local p = Probe(); return p.add(p, 'x')", "Expected integer for argument 1"},
        {"Matrix4x4():getElement(16)", "invalid index"},
    };
    // This is an exact match: a native call's message caught by pcall carries no chunk:line
    // prefix. The log adds one only for uncaught errors, as the next test shows.
    for (const SCase& Case : Cases)
        EXPECT_EQ(ErrorOf(m_Host, Case.m_szCode), Case.m_szMessage) << Case.m_szCode;
}

TEST_F(LuaNativeCalls, UncaughtErrorsAreLoggedWithChunkAndLine)
{
    EXPECT_FALSE(m_Host.Run("local x = 1\ntoColour('red')", "colours.lua"));
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: colours.lua:2: Expected integer for argument 1"));
    EXPECT_FALSE(m_Host.Run("\n\nlocal t = nil\nreturn t.x", "nil.lua"));
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: nil.lua:4: attempt to index a nil value"));
    EXPECT_FALSE(m_Host.Run("error({})", "table.lua"));
    // A non-string error value is logged as a description of its type, still with chunk and line.
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: table.lua:1: (error object is a table value)"));
    // The environment carries on after an error.
    EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(0, 0, 1, 0)")), 1);
}

TEST_F(LuaNativeCalls, DerivedClassesSeeTheirBasesMembers)
{
    ASSERT_TRUE(m_Host.Run(R"(
        local p = Probe()
        p.name = "probe"
        test.capture(p.name, p.id, p:add(3), p:describe(), tostring(p), p:is_a(test.Thing), p:is_a(Probe),
                     test.Thing():is_a(Probe), p.unknown, Probe._base == test.Thing)
    )"));
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(0))->GetView(), "probe");
    EXPECT_EQ(ToInteger(m_Host.Captured(1)), 7);
    EXPECT_EQ(ToInteger(m_Host.Captured(2)), 10);
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(3))->GetView(), "Thing probe");
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(4))->GetView(), "Thing probe");
    EXPECT_TRUE(IsTrue(m_Host.Captured(5)));
    EXPECT_TRUE(IsTrue(m_Host.Captured(6)));
    // is_a works only upwards: a base-class object is not a Probe.
    EXPECT_FALSE(IsTrue(m_Host.Captured(7)));
    // Reading an unknown property gives nil, whereas writing one raises (next test).
    EXPECT_EQ(m_Host.Captured(8)->GetType(), ARGUMENT_NIL);
    EXPECT_TRUE(IsTrue(m_Host.Captured(9)));
}

TEST_F(LuaNativeCalls, ObjectsTakeNoFieldsOfTheirOwnAndKeepReadOnlyPropertiesSo)
{
    EXPECT_EQ(ErrorOf(m_Host, "Probe().colour = 1"), "property 'colour' not found");
    EXPECT_EQ(ErrorOf(m_Host, "Probe().id = 1"), "property 'id' readonly");
    EXPECT_EQ(ErrorOf(m_Host, "Vec3().length = 1"), "property 'length' readonly");
    EXPECT_EQ(ErrorOf(m_Host, "Probe().name = 5"), "Expected string for argument 1");
    // A finaliser called by hand is refused for what is not an object, and harmless for one.
    EXPECT_EQ(ErrorOf(m_Host, "getmetatable(Probe()).__gc(5)"),
              "test.lua:1: bad argument #1 to '__gc' (Probe expected, got number)");
    // After a manual __gc the userdata remains a value, but a method on it reports that 'this' is
    // null.
    EXPECT_EQ(ErrorOf(m_Host, "local p = Probe(); getmetatable(p).__gc(p); return p:describe()"), "'this' is null");
}

TEST_F(LuaNativeCalls, NamespacePropertiesGoThroughTheirGetterAndSetter)
{
    ASSERT_TRUE(m_Host.Run("test.counter = 41; test.capture(test.counter + 1, test.version)"));
    EXPECT_EQ(m_Host.m_iCounter, 41);
    EXPECT_EQ(ToInteger(m_Host.Captured(0)), 42);
    // version is read-only, yet it reads 41 here, the value just stored through counter's setter.
    EXPECT_EQ(ToInteger(m_Host.Captured(1)), 41);
    EXPECT_EQ(ErrorOf(m_Host, "test.version = 2"), "property 'version' readonly");
    // `checks` names the same table as `test`.
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("checks == test and checks.counter == 41")));
    // Only the root namespace keeps what scripts store in it.
    EXPECT_EQ(ErrorOf(m_Host, "test.extra = 2"), "property 'extra' not found");
    EXPECT_EQ(ErrorOf(m_Host, "reflection.extra = 2"), "property 'extra' not found");
}

TEST_F(LuaNativeCalls, TheBindingIsRegisteredAsLuaAndPublishesClassesAddedLater)
{
    EXPECT_EQ(m_Host.m_Scripting.GetVM("Lua"), m_Host.m_pBinding.get());
    // The binding provides collectAllGarbage to scripts.
    ASSERT_TRUE(m_Host.Run("collectAllGarbage()"));

    // A module adds a class deriving from a published one; the next environments see it.
    ReflectedClass* pLate = m_Host.m_Scripting.GetModuleNamespace()->NewClass("Late", m_Host.m_pProbeClass);
    pLate->RegisterFunction(
        "twice", "ti",
        [](CNativeState* pState, int, void*)
        {
            int32_t i;
            // Index 0 is the first argument after `this`. Returning false reports the failed check
            // to the caller.
            if (!pState->CheckNumber(0, i))
                return false;
            pState->m_RVal.AddNumber(i * 2);
            return true;
        },
        nullptr);
    EXPECT_TRUE(m_Host.m_pBinding->DefineClasses());
    Strong<CScriptEnvironment> pEnvironment = m_Host.NewEnvironment("late");
    ASSERT_TRUE(
        m_Host.Run("test.capture(module.Late.twice(Probe(), 21), module.Late._base == Probe, module.Late.add ~= nil)",
                   "late.lua", pEnvironment.Get()));
    // twice is called with '.', so Probe() is passed as `this` and 21 is argument 0: 21·2 = 42.
    EXPECT_EQ(ToInteger(m_Host.Captured(0)), 42);
    EXPECT_TRUE(IsTrue(m_Host.Captured(1)));
    // Late gets add from its base Probe without defining it.
    EXPECT_TRUE(IsTrue(m_Host.Captured(2)));
}

TEST_F(LuaNativeCalls, ObjectsLiveAsLongAsScriptsHoldThem)
{
    ASSERT_TRUE(m_Host.Run("kept = Probe(); local dropped = test.Thing()"));
    m_Host.m_pBinding->CollectGarbage();
    // Only the local Thing is collected; the Probe in the global `kept` remains.
    EXPECT_EQ(CThing::s_iLive, 1);
    ASSERT_TRUE(m_Host.Run("kept = nil"));
    m_Host.m_pBinding->CollectGarbage();
    EXPECT_EQ(CThing::s_iLive, 0);
}

TEST_F(LuaNativeCalls, AnObjectDestroyedByForceLeavesItsUserdataHarmless)
{
    auto* pThing = new CThing(m_Host.m_pProbeClass);
    m_Host.SetGive(new CArgumentObject(pThing));
    pThing->Release();
    ASSERT_TRUE(m_Host.Run("held = test.give()"));
    m_Host.SetGive(nullptr);
    // The object is destroyed while the script's `held` still refers to it.
    pThing->Obliterate();
    EXPECT_EQ(ErrorOf(m_Host, "return held.id"), "'this' is null");
    ASSERT_TRUE(m_Host.Run("test.capture(held)"));
    // Handing the dead userdata back to native code gives nil rather than an object.
    EXPECT_EQ(m_Host.Captured(0)->GetType(), ARGUMENT_NIL);
    // Collecting runs the finaliser of a userdata whose object is already gone, and the run must
    // still succeed.
    ASSERT_TRUE(m_Host.Run("held = nil; collectgarbage()"));
}

TEST_F(LuaNativeCalls, NativesSeeTheResourceOfTheEnvironmentWhoseCodeRuns)
{
    int iResources[2];
    // Only the addresses are compared and nothing is read through them.
    auto* pOwnResource = reinterpret_cast<CResource*>(&iResources[0]);
    auto* pOtherResource = reinterpret_cast<CResource*>(&iResources[1]);
    m_Host.m_pEnvironment->m_pResource = pOwnResource;
    Strong<CScriptEnvironment> pOther = m_Host.NewEnvironment("other");
    pOther->m_pResource = pOtherResource;

    ASSERT_TRUE(m_Host.Run("test.resource()"));
    EXPECT_EQ(m_Host.m_pLastResource, pOwnResource);
    // A function of this environment, called by the other one, runs as this environment's code.
    ASSERT_TRUE(m_Host.Run("test.capture(function() test.resource() end)"));
    m_Host.SetGive(m_Host.Captured(0)->Clone());
    ASSERT_TRUE(m_Host.Run("test.call(test.give())", "other.lua", pOther.Get()));
    // test.call runs inside pOther, but the function was made in the default environment, so the
    // resource follows where the code belongs, not who called it.
    EXPECT_EQ(m_Host.m_pLastResource, pOwnResource);
    ASSERT_TRUE(m_Host.Run("test.resource()", "other.lua", pOther.Get()));
    // Called directly from pOther's own code, the other resource is reported.
    EXPECT_EQ(m_Host.m_pLastResource, pOtherResource);
}

} // namespace
