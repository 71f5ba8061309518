// Runaway scripts are stopped with an error naming the file and line, however
// they try to keep running: a plain endless loop, loops that catch failures,
// loops reached through native code calling back into a script, and promise
// jobs. The environment works normally afterwards.
#include "Engine/Script/ScriptWatchdog.h"
#include "JSTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

class JSWatchdog : public JSTest
{
protected:
    JSWatchdog() { CScriptWatchdog::SetLimit(LIMIT_MS); }
    ~JSWatchdog() override { CScriptWatchdog::SetLimit(CScriptWatchdog::DEFAULT_LIMIT_MS); }

    static constexpr uint32_t LIMIT_MS = 50;
};

TEST_F(JSWatchdog, EndlessScriptsAreStoppedWithTheirFileAndLine)
{
    struct SCase
    {
        const char* m_szChunk;
        const char* m_szCode;
        int m_iLine;
    };
    const SCase Cases[] = {
        {"loop.js", "let i = 0;\nwhile (true) ++i;", 2},
        {"catch.js", "while (true) {\n try { while (true) {} } catch (e) {} finally { }\n}", 2},
        {"native.js", "while (true) {\n try { test.call(function () {\n while (true) {} }); } catch (e) {}\n}", 3},
        {"generator.js", "function* g() { while (true) yield 1; }\nfor (const x of g()) {}", 0},
        // A promise job is a call of its own, after the script.
        {"job.js", "Promise.resolve().then(() => {\n for (;;) {} });", 0},
    };
    for (const SCase& Case : Cases)
    {
        m_Host.Run(Case.m_szCode, Case.m_szChunk);
        EXPECT_TRUE(m_Host.m_Log.Contains("script stopped after running for more than 50 ms")) << Case.m_szChunk;
        std::string strWhere = "File: " + std::string(Case.m_szChunk);
        if (Case.m_iLine > 0)
            strWhere += " Line: " + std::to_string(Case.m_iLine);
        EXPECT_TRUE(m_Host.m_Log.Contains(strWhere)) << Case.m_szChunk << m_Host.m_Log.GetText();
        // Every later call gets its own time again.
        EXPECT_EQ(ToInteger(m_Host.Evaluate("toColour(0, 0, 2, 0)")), 2) << Case.m_szChunk;
        EXPECT_EQ(m_Host.m_pBinding->GetEnvironmentDepth(), 0u);
        EXPECT_EQ(CScriptWatchdog::GetDepth(), 0);
    }
}

TEST_F(JSWatchdog, AStoppedCallbackFailsItsNativeCaller)
{
    ASSERT_TRUE(m_Host.Run("test.capture(function () { while (true) {} })"));
    Strong<CFunction> pRunaway = static_cast<const CArgumentFunction*>(m_Host.Captured(0))->GetFunction();
    CArgumentArray None;
    EXPECT_FALSE(pRunaway->Call(None, nullptr));
    EXPECT_EQ(m_Host.m_pBinding->GetEnvironmentDepth(), 0u);
    EXPECT_TRUE(m_Host.Run("let n = 0; for (let i = 1; i <= 100000; ++i) n += i; test.capture(n)"));
    EXPECT_EQ(ToInteger(m_Host.Captured(0)), 5000050000);
}

} // namespace
