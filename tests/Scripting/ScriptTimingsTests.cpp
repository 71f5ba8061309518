// Per-resource script time: what the "scripttime" console command adds up.
#include "Scripting/ScriptTimings.h"

#include <gtest/gtest.h>

using namespace Lumen3D;

TEST(ScriptTimings, OnlyTheLastWindowCountsAndKindsStayApart)
{
    CScriptTimings Timings;
    Timings.Add(SCRIPT_TIMING_EVENTS, 100, 1);
    Timings.Add(SCRIPT_TIMING_EVENTS, 50, 1);
    Timings.Add(SCRIPT_TIMING_TIMERS, 7, 5);
    EXPECT_EQ(Timings.GetTotal(SCRIPT_TIMING_EVENTS, 5), 150u);
    EXPECT_EQ(Timings.GetTotal(SCRIPT_TIMING_TIMERS, 5), 7u);
    EXPECT_EQ(Timings.GetTotal(SCRIPT_TIMING_COMMANDS, 5), 0u);

    // Second 1 drops out of the window at second 11; its bucket is reused at second 11.
    EXPECT_EQ(Timings.GetTotal(SCRIPT_TIMING_EVENTS, 1 + CScriptTimings::WINDOW_SECONDS), 0u);
    Timings.Add(SCRIPT_TIMING_COMMANDS, 3, 1 + CScriptTimings::WINDOW_SECONDS);
    EXPECT_EQ(Timings.GetTotal(SCRIPT_TIMING_EVENTS, 1 + CScriptTimings::WINDOW_SECONDS), 0u);
    EXPECT_EQ(Timings.GetTotal(SCRIPT_TIMING_COMMANDS, 1 + CScriptTimings::WINDOW_SECONDS), 3u);
    EXPECT_EQ(Timings.GetTotal(SCRIPT_TIMING_TIMERS, 1 + CScriptTimings::WINDOW_SECONDS), 7u);
}
