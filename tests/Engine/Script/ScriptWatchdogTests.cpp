// The runaway-script deadline: armed by the outermost script call only,
// shared by nested calls, cleared when the outermost call ends, and never
// armed while the limit is 0.
#include "Engine/Script/ScriptWatchdog.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace Lumen3D;

namespace
{

class ScriptWatchdog : public testing::Test
{
protected:
    ~ScriptWatchdog() override { CScriptWatchdog::SetLimit(CScriptWatchdog::DEFAULT_LIMIT_MS); }

    static void Sleep(int iMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds)); }
};

TEST_F(ScriptWatchdog, TheOutermostCallArmsADeadlineThatNestedCallsShare)
{
    EXPECT_EQ(CScriptWatchdog::GetLimit(), CScriptWatchdog::DEFAULT_LIMIT_MS);
    CScriptWatchdog::SetLimit(20);
    EXPECT_FALSE(CScriptWatchdog::HasExpired()); // no call, no deadline
    {
        CScriptWatchdog::CScope Outer;
        Sleep(15);
        {
            // A script calling native code that calls a script again gets no fresh time.
            CScriptWatchdog::CScope Inner;
            EXPECT_EQ(CScriptWatchdog::GetDepth(), 2);
            Sleep(15);
            EXPECT_TRUE(CScriptWatchdog::HasExpired());
        }
        EXPECT_TRUE(CScriptWatchdog::HasExpired()); // stays expired until the outermost call ends
    }
    EXPECT_EQ(CScriptWatchdog::GetDepth(), 0);
    EXPECT_FALSE(CScriptWatchdog::HasExpired());
    CScriptWatchdog::CScope Next;
    EXPECT_FALSE(CScriptWatchdog::HasExpired());
}

TEST_F(ScriptWatchdog, ALimitOfZeroTurnsTheGuardOff)
{
    CScriptWatchdog::SetLimit(0);
    CScriptWatchdog::CScope Call;
    Sleep(5);
    EXPECT_FALSE(CScriptWatchdog::HasExpired());
}

} // namespace
