// Script environments: what one resource's scripts can see and change (their
// own globals and library copies, the published names, the constants), the
// sandbox, the binding's load and print, running chunks with their errors,
// native code calling Lua functions, and the thread library.
#include "Engine/Data/DefineHandlers.h"
#include "Engine/Script/ArgumentString.h"
#include "LuaScripting/LuaFunction.h"
#include "LuaTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using LuaEnvironments = LuaTest;

// Returns the text of a string argument. Null or any other kind gives the marker "(not a string)",
// so a failed expectation prints something readable instead of casting the wrong type.
std::string StringOf(const CArgument* pValue)
{
    return pValue && pValue->GetType() == ARGUMENT_STRING ? static_cast<const CArgumentString*>(pValue)->GetString()
                                                          : "(not a string)";
}

TEST_F(LuaEnvironments, ResourcesDoNotSeeEachOthersGlobalsOrLibraryChanges)
{
    Strong<CScriptEnvironment> pOther = m_Host.NewEnvironment("other");
    ASSERT_TRUE(m_Host.Run("shared = 'mine'; string.shout = string.upper"));
    // This runs after the first environment set both names. A nil string.shout here shows each
    // environment has its own copy of the string library, not one shared table.
    ASSERT_TRUE(m_Host.Run("shared = 'theirs'; test.capture(string.shout == nil, shared)", "other.lua", pOther.Get()));
    EXPECT_TRUE(IsTrue(m_Host.Captured(0)));
    EXPECT_EQ(StringOf(m_Host.Captured(1)), "theirs");
    // Back in the default environment, `shared` must still be 'mine' after the other run wrote
    // 'theirs'. The added string.shout must still work there: upper('a') gives 'A'.
    ASSERT_TRUE(m_Host.Run("test.capture(shared, string.shout('a'))"));
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "mine");
    EXPECT_EQ(StringOf(m_Host.Captured(1)), "A");
}

TEST_F(LuaEnvironments, TheRawGlobalTableHoldsOnlyWhatWasPublished)
{
    // rawget finds no `made` although a plain lookup gives 1, so script globals are kept apart
    // from the raw table. A published name like toColour is a raw entry, and _G must still equal
    // _ENV.
    ASSERT_TRUE(
        m_Host.Run("made = 1; test.capture(rawget(_G, 'made'), made, rawget(_G, 'toColour') ~= nil, _G == _ENV)"));
    EXPECT_EQ(m_Host.Captured(0)->GetType(), ARGUMENT_NIL);
    EXPECT_EQ(ToInteger(m_Host.Captured(1)), 1);
    EXPECT_TRUE(IsTrue(m_Host.Captured(2)));
    EXPECT_TRUE(IsTrue(m_Host.Captured(3)));
}

TEST_F(LuaEnvironments, ScriptConstantsAreIntegersUnderTheirNames)
{
    CDefineHandlers Defines;
    Defines.Define("WEATHER_SUNNY", int32_t(-3));
    Defines.Define("COLOUR_WHITE", uint32_t(0xFFFFFFFFu));
    // The constants are taken when the environment is made. The pointer is cleared again before
    // the script runs, yet the script still sees them, and the local Defines is never reached
    // later.
    m_Host.m_Scripting.m_pDefineHandlers = &Defines;
    Strong<CScriptEnvironment> pEnvironment = m_Host.NewEnvironment("constants");
    m_Host.m_Scripting.m_pDefineHandlers = nullptr;
    ASSERT_TRUE(
        m_Host.Run("test.capture(WEATHER_SUNNY, COLOUR_WHITE, math.type(COLOUR_WHITE))", "c.lua", pEnvironment.Get()));
    EXPECT_EQ(ToInteger(m_Host.Captured(0)), -3);
    // The unsigned define arrives as 4294967295, not -1, and math.type calls it 'integer'. It
    // neither wraps to a signed 32-bit value nor becomes a float.
    EXPECT_EQ(ToInteger(m_Host.Captured(1)), 0xFFFFFFFFll);
    EXPECT_EQ(StringOf(m_Host.Captured(2)), "integer");
}

TEST_F(LuaEnvironments, ScriptsCannotReachFilesProcessesOrTheServersExit)
{
    const char* Names[] = {"dofile",  "loadfile", "os.execute", "os.getenv", "os.remove", "os.rename", "os.tmpname",
                           "os.exit", "io.open",  "io.popen",   "io.lines",  "io.input",  "io.output"};
    for (const char* szName : Names)
        EXPECT_TRUE(IsTrue(m_Host.Evaluate(std::string(szName) + " == nil"))) << szName;
    // Other members of os, string and debug remain, so only the listed entries are removed, not
    // whole libraries.
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("os.time ~= nil and string.format ~= nil and debug.traceback ~= nil")));
}

TEST_F(LuaEnvironments, DebugLibraryCouldRewriteTheBindingsClosuresAndUnhookTheWatchdog)
{
    const char* Names[] = {"debug.setupvalue",   "debug.upvaluejoin", "debug.sethook",  "debug.getregistry",
                           "debug.setmetatable", "debug.getupvalue",  "debug.setlocal", "debug.debug"};
    for (const char* szName : Names)
        EXPECT_TRUE(IsTrue(m_Host.Evaluate(std::string(szName) + " == nil"))) << szName;
    // debug.getinfo survives the removal of the entries above, so level 1 with 'l' still answers.
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("debug.getinfo(1, 'l') ~= nil")));
}

TEST_F(LuaEnvironments, LoadCompilesTextOnlyIntoTheCallersEnvironment)
{
    ASSERT_TRUE(m_Host.Run(R"(
        value = 'outer'
        local binary = string.dump(function() return 1 end)
        local f, message = load(binary, 'bin', 'b')
        local own = load('return value')
        local given = load('return value', 'given', 't', {value = 'given'})
        local parts = {'return ', '40 + 2'}
        local fromReader = load(function() return table.remove(parts, 1) end)
        local bad, badMessage = load(function() return {} end)
        test.capture(f, message, own(), given(), fromReader(), bad, badMessage)
    )"));
    // Even with mode 'b' asked for explicitly, the binary chunk is refused: `f` is nil and the
    // message names a binary chunk.
    EXPECT_EQ(m_Host.Captured(0)->GetType(), ARGUMENT_NIL);
    EXPECT_NE(StringOf(m_Host.Captured(1)).find("binary chunk"), std::string::npos) << StringOf(m_Host.Captured(1));
    // With no env table given, load compiles into the caller's environment and reads 'outer'. With
    // a fourth argument, the chunk reads that table instead.
    EXPECT_EQ(StringOf(m_Host.Captured(2)), "outer");
    EXPECT_EQ(StringOf(m_Host.Captured(3)), "given");
    // The reader hands back 'return ' and then '40 + 2'. Once parts is empty, table.remove gives
    // nil, which ends the chunk: 40 + 2 = 42.
    EXPECT_EQ(ToInteger(m_Host.Captured(4)), 42);
    EXPECT_EQ(m_Host.Captured(5)->GetType(), ARGUMENT_NIL);
    // A reader that returns a table makes load return nil plus a message rather than raising.
    EXPECT_NE(StringOf(m_Host.Captured(6)).find("reader function must return a string"), std::string::npos);
}

TEST_F(LuaEnvironments, PrintWritesTheValuesThroughTheEnvironmentsTostring)
{
    ASSERT_TRUE(m_Host.Run("print('one', 2, nil, true)"));
    // print joins its values with tabs and shows nil and true by name.
    EXPECT_TRUE(m_Host.m_Log.Contains("one\t2\tnil\ttrue"));
    // Replacing the global tostring changes print's output, so print looks up the environment's
    // tostring at each call.
    ASSERT_TRUE(m_Host.Run("tostring = function(v) return '<' .. type(v) .. '>' end; print(1, 'x')"));
    EXPECT_TRUE(m_Host.m_Log.Contains("<number>\t<string>"));
    ASSERT_TRUE(m_Host.Run(R"(
        tostring = function() return {} end
        local ok, message = pcall(print, 1)
        test.capture(message)
    )"));
    // A tostring that returns a non-string makes print raise, and pcall catches that error.
    EXPECT_NE(StringOf(m_Host.Captured(0)).find("'tostring' must return a string to 'print'"), std::string::npos);
}

TEST_F(LuaEnvironments, ChunksThatDoNotCompileAreLoggedAndRefused)
{
    EXPECT_FALSE(m_Host.Run("local x = = 1", "broken.lua"));
    // A compile error is logged with the chunk name and the line before being refused.
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: broken.lua:1:"));
    std::string strBinary = "\x1bLua";
    EXPECT_FALSE(m_Host.Run(strBinary, "binary.lua"));
    // Text starting with these bytes is refused as a binary chunk rather than compiled.
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: binary.lua: attempt to load a binary chunk"));
    // A chunk longer than one read of the stream compiles whole.
    std::string strLong = "local t = 0\n";
    while (strLong.size() < 4000)
        strLong += "t = t + 1\n";
    EXPECT_TRUE(m_Host.Run(strLong + "test.capture(t)"));
    // The loop stops at 12 + 10·399 = 4002 bytes, so t ends at 399. Anything above 300 shows the
    // tail of the chunk was not cut off.
    EXPECT_GT(ToInteger(m_Host.Captured(0)), 300);
}

TEST_F(LuaEnvironments, NativeCodeCallsLuaFunctionsWithArgumentsAndResults)
{
    ASSERT_TRUE(m_Host.Run("test.capture(function(a, b) return a .. b end, function() error('inside') end)"));
    Strong<CFunction> pJoin = static_cast<const CArgumentFunction*>(m_Host.Captured(0))->GetFunction();
    Strong<CFunction> pFailing = static_cast<const CArgumentFunction*>(m_Host.Captured(1))->GetFunction();
    CArgumentArray Arguments;
    Arguments.AddString("ab");
    Arguments.AddNumber(int32_t(12));
    CReturnValue Results;
    // 'ab' and 12 become a and b in order, and Lua's .. turns the number into text: 'ab12'.
    ASSERT_TRUE(pJoin->Call(Arguments, &Results));
    EXPECT_EQ(StringOf(Results.Get(0)), "ab12");
    // Without a result array the result is dropped.
    EXPECT_TRUE(pJoin->Call(Arguments, nullptr));

    CReturnValue None;
    // A raised error makes Call return false and leave the result array empty. The error is logged
    // with the chunk and line where error was called.
    EXPECT_FALSE(pFailing->Call(Arguments, &None));
    EXPECT_EQ(None.GetCount(), 0u);
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: test.lua:1: inside"));
}

TEST_F(LuaEnvironments, AFunctionKeptPastTheBindingFailsQuietly)
{
    ASSERT_TRUE(m_Host.Run("test.capture(function() return 1 end, coroutine.create(print))"));
    Strong<CFunction> pKept = static_cast<const CArgumentFunction*>(m_Host.Captured(0))->GetFunction();
    // The coroutine arrives as a Lua reference. It is cloned and adopted so that it outlives the
    // captured list cleared below.
    Strong<CArgument> pReference = Strong<CArgument>::Adopt(m_Host.Captured(1)->Clone());
    m_Host.m_Captured.Clear();
    m_Host.m_pEnvironment = nullptr;
    // With the environment and the binding gone, the kept function has nothing to run in.
    m_Host.m_pBinding.reset();
    CArgumentArray Arguments;
    EXPECT_FALSE(pKept->Call(Arguments, nullptr));
    Strong<CArgument> pCopy = Strong<CArgument>::Adopt(pReference->Clone());
    // Cloning the reference after the binding is gone still gives a LUAREF argument.
    EXPECT_EQ(pCopy->GetType(), ARGUMENT_LUAREF);
}

TEST_F(LuaEnvironments, ThreadWaitResumesTheFunctionThroughSetTimeout)
{
    ASSERT_TRUE(m_Host.Run(R"(
        steps = {}
        thread.create(function()
            steps[#steps + 1] = 'started'
            thread.wait(100)
            -- Native code called from the thread calls back into Lua.
            test.call(function() steps[#steps + 1] = 'resumed' end)
        end)
        steps[#steps + 1] = 'returned'
    )"));
    // thread.wait turns into one timer with the wait's delay. Meanwhile thread.create returns to
    // the script, which is why 'returned' follows 'started'.
    ASSERT_EQ(m_Host.m_Timers.size(), 1u);
    EXPECT_EQ(m_Host.m_Timers[0].m_uiDelay, 100u);
    ASSERT_TRUE(m_Host.Run("test.capture(table.concat(steps, ','))"));
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "started,returned");

    // The timer is copied out and the list emptied before the call. An empty list afterwards shows
    // the resumed thread finished without scheduling another wait.
    STimer Timer = m_Host.m_Timers[0];
    m_Host.m_Timers.clear();
    CArgumentArray None;
    ASSERT_TRUE(Timer.m_pFunction->Call(None, nullptr));
    EXPECT_TRUE(m_Host.m_Timers.empty());
    ASSERT_TRUE(m_Host.Run("test.capture(table.concat(steps, ','))"));
    EXPECT_EQ(StringOf(m_Host.Captured(0)), "started,returned,resumed");
}

TEST_F(LuaEnvironments, AnErrorInsideAThreadReachesTheCallerOfCreate)
{
    EXPECT_FALSE(m_Host.Run("\nthread.create(function() error('in thread') end)", "threads.lua"));
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: threads.lua:2: threads.lua:2: in thread"));
}

} // namespace
