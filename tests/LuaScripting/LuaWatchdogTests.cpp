// Runaway scripts are stopped with a script error naming the chunk and line,
// however they try to keep running: a plain endless loop, loops that catch the
// stop with pcall or xpcall, loops in coroutines, and loops reached through
// native code calling back into Lua. The environment works normally afterwards.
#include "Engine/Script/ScriptWatchdog.h"
#include "LuaTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

class LuaWatchdog : public LuaTest
{
protected:
    LuaWatchdog() { CScriptWatchdog::SetLimit(LIMIT_MS); }
    ~LuaWatchdog() override { CScriptWatchdog::SetLimit(CScriptWatchdog::DEFAULT_LIMIT_MS); }

    static constexpr uint32_t LIMIT_MS = 50;
};

TEST_F(LuaWatchdog, EndlessScriptsAreStoppedWithTheirChunkAndLine)
{
    struct SCase
    {
        const char* m_szChunk;
        const char* m_szCode;
        int m_iLine;
    };
    const SCase Cases[] = {
        {"loop.lua", "local i = 0\nwhile true do i = i + 1 end", 2},
        {"pcall.lua", "while true do\n pcall(function() while true do end end)\nend", 2},
        {"xpcall.lua", "while true do\n xpcall(function() while true do end end, function(e) return e end)\nend", 2},
        {"resume.lua", "while true do\n coroutine.resume(coroutine.create(function() while true do end end))\nend", 2},
        {"wrap.lua", "local f = coroutine.wrap(function()\n while true do end\nend)\nf()", 2},
        {"native.lua",
         "local f = reflection.createFunction(function()\n while true do end\nend)\nwhile true do reflection.call(f) "
         "end",
         4},
        {"load.lua", "while true do\n load(function() while true do end end)\nend", 2},
    };
    for (const SCase& Case : Cases)
    {
        EXPECT_FALSE(m_Host.Run(Case.m_szCode, Case.m_szChunk)) << Case.m_szChunk;
        std::string strExpected = "SCRIPT ERROR: " + std::string(Case.m_szChunk) + ":";
        EXPECT_TRUE(m_Host.m_Log.Contains(strExpected)) << Case.m_szChunk;
        EXPECT_TRUE(m_Host.m_Log.Contains("script stopped after running for more than 50 ms")) << Case.m_szChunk;
        // Every later call gets its own time again.
        EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(0, 0, 2, 0)")), 2) << Case.m_szChunk;
    }
    EXPECT_TRUE(m_Host.m_Log.Contains("SCRIPT ERROR: loop.lua:2: script stopped"));
}

TEST_F(LuaWatchdog, AStoppedCallbackDoesNotStopItsCaller)
{
    // Native code that calls a runaway Lua function from outside any script gets false back.
    ASSERT_TRUE(m_Host.Run("test.capture(function() while true do end end)"));
    Strong<CFunction> pRunaway = static_cast<const CArgumentFunction*>(m_Host.Captured(0))->GetFunction();
    CArgumentArray None;
    EXPECT_FALSE(pRunaway->Call(None, nullptr));
    EXPECT_EQ(m_Host.m_pBinding->GetActivationDepth(), 0);
    EXPECT_EQ(CScriptWatchdog::GetDepth(), 0);
    EXPECT_TRUE(m_Host.Run("local n = 0 for i = 1, 100000 do n = n + i end test.capture(n)"));
    EXPECT_EQ(ToInteger(m_Host.Captured(0)), 5000050000);
}

} // namespace
