// The millisecond clock and the interval schedules it drives, at uptimes the
// server reaches only after months: the clock is moved there by the testing
// hook instead of waiting.
#include "Engine/Core/IntervalSchedule.h"
#include "Engine/Core/OS.h"
#include "Support/ClockShift.h"

#include <gtest/gtest.h>
#include <string>

using namespace Lumen3D;
using namespace LumenTest;

// (ticks - start) x 1000 overflowed 64 bits after about 213 days, and the clock jumped back to zero.
TEST(Clock, MillisecondsKeepCountingPastTheOldOverflowAt213Days)
{
    // The overflow was on the nanosecond clock.
    OS::UseFallbackClockForTesting(false);
    ASSERT_EQ(OS::GetPerformanceFrequency(), 1000000000u);
    const uint64_t Uptimes[] = {
        WRAP_32_MS - 1, OLD_CLOCK_OVERFLOW_MS - 1000, OLD_CLOCK_OVERFLOW_MS + 1000, 300 * DAY_MS, 100 * 365 * DAY_MS,
    };
    for (uint64_t uiUptime : Uptimes)
    {
        SCOPED_TRACE("uptime " + std::to_string(uiUptime) + " ms");
        CClockShift Clock;
        Clock.SetUptime(uiUptime);
        const uint64_t uiRead = OS::GetMilliseconds();
        EXPECT_GE(uiRead, uiUptime);
        EXPECT_LT(uiRead, uiUptime + 10000);
        // Across the old overflow point the clock moves on instead of falling back.
        Clock.Advance(2000);
        EXPECT_GE(OS::GetMilliseconds(), uiRead + 2000);
    }
}

// Stream and sync schedules kept on 32-bit stamps and compared with '<' stopped for
// up to 49.7 days once the stamp wrapped.
TEST(IntervalSchedule, KeepsRunningAcrossThe32BitWrapAndThe213DayPoint)
{
    for (uint64_t uiEdge : {WRAP_32_MS, OLD_CLOCK_OVERFLOW_MS})
    {
        SCOPED_TRACE("edge at " + std::to_string(uiEdge) + " ms");
        CClockShift Clock;
        Clock.SetUptime(uiEdge - 500);
        CIntervalSchedule Schedule;
        int iPasses = 0;
        // Two seconds of 10 ms frames across the edge, with a 30 ms interval: a pass every 40 ms.
        for (int iFrame = 0; iFrame < 200; ++iFrame)
        {
            if (Schedule.Poll(30))
                ++iPasses;
            Clock.Advance(10);
        }
        EXPECT_GE(iPasses, 45);
        EXPECT_LE(iPasses, 60) << "not every frame";
    }
}

TEST(IntervalSchedule, RunsAtOnceAfterALongIdleSpell)
{
    // Without players nobody polls; when one joins weeks later the pass is due at once.
    CClockShift Clock;
    Clock.SetUptime(DAY_MS);
    CIntervalSchedule Schedule;
    EXPECT_TRUE(Schedule.Poll(1000));
    EXPECT_FALSE(Schedule.Poll(1000));
    Clock.Advance(30 * DAY_MS);
    EXPECT_TRUE(Schedule.Poll(1000));
    EXPECT_FALSE(Schedule.Poll(1000));
}
