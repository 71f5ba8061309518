// Fixed-step frame timing: clamping, scaling and whole steps.
#include "Engine/Core/OS.h"
#include "Server/FrameTimer.h"

#include <gtest/gtest.h>

using namespace Lumen3D;

TEST(FrameTimer, LongFramesAreClampedAndStepsAccumulate)
{
    CFrameTimer timer;
    timer.Initialise();
    uint64_t uiFrequency = OS::GetPerformanceFrequency();
    uint64_t uiNow = OS::GetPerformanceCounter();

    // A frame of a full second counts as 0.0625 s: three whole steps of 1/60 s and a remainder.
    const FrameTimeInfo& info = timer.Advance(uiNow + uiFrequency);
    EXPECT_DOUBLE_EQ(info.m_fDelta, 0.0625);
    EXPECT_EQ(info.m_iStepCount, 3);
    EXPECT_NEAR(timer.GetAccumulator(), 0.0625 - 3.0 / 60.0, 1e-12);

    // 10 ms more: the remainder plus 10 ms makes one more whole step.
    const FrameTimeInfo& next = timer.Advance(uiNow + uiFrequency + uiFrequency / 100);
    EXPECT_NEAR(next.m_fDelta, 0.01, 1e-9);
    EXPECT_EQ(next.m_iStepCount, 1);
}

TEST(FrameTimer, TimeScaleScalesTheDelta)
{
    CFrameTimer timer;
    timer.Initialise(1.0 / 60.0, 0.0625, 0.5);
    uint64_t uiNow = OS::GetPerformanceCounter();
    EXPECT_NEAR(timer.Advance(uiNow + OS::GetPerformanceFrequency() / 50).m_fDelta, 0.01, 1e-6);
}
