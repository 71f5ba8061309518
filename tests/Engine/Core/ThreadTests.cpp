// Threads, events, the clock and the cross-thread queue.
#include "Engine/Core/OS.h"
#include "Engine/Core/PumpedEventLoop.h"
#include "Engine/Core/Thread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Lumen3D;

TEST(Thread, RunsItsBodyOnceAndRefusesASecondStart)
{
    // Atomic because the count is written on the thread's own stack while the test thread reads it
    // after the join.
    std::atomic<int> iRuns{0};
    CThreadCB thread(
        "TestThread",
        [](CThreadCB*, void* pUser)
        {
            ++*static_cast<std::atomic<int>*>(pUser);
            return 0;
        },
        &iRuns);
    ASSERT_TRUE(thread.Start());
    // Once the thread has started, a second Start is refused, so the body runs exactly once.
    EXPECT_FALSE(thread.Start());
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(iRuns, 1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Signalable, ManualAndAutoReset)
{
    // A manual event stays signalled through repeated tests; an auto-reset event clears on the
    // first successful test.
    Signalable manual;
    EXPECT_FALSE(manual.Test());
    manual.Signal();
    EXPECT_TRUE(manual.Test());
    EXPECT_TRUE(manual.Test());
    Signalable automatic(true);
    automatic.Signal();
    EXPECT_TRUE(automatic.Test());
    EXPECT_FALSE(automatic.Test());
}

TEST(Clock, MillisecondsAdvanceOnBothClocks)
{
    uint64_t uiStart = OS::GetMilliseconds();
    OS::SleepMicroseconds(20000);
    // 15 ms rather than 20 leaves room for coarse timer resolution.
    EXPECT_GE(OS::GetMilliseconds() - uiStart, 15u);
    // The usual clock counts nanoseconds. The fallback clock counts microseconds, yet both must
    // give the same milliseconds.
    EXPECT_EQ(OS::GetPerformanceFrequency(), 1000000000u);

    OS::UseFallbackClockForTesting();
    EXPECT_EQ(OS::GetPerformanceFrequency(), 1000000u);
    uint64_t uiFallbackStart = OS::GetMilliseconds();
    OS::SleepMicroseconds(20000);
    EXPECT_GE(OS::GetMilliseconds() - uiFallbackStart, 15u);
    // The fallback setting is global, so it is switched back here.
    OS::UseFallbackClockForTesting(false); // later tests get the usual clock
}

namespace
{
// Globals, because the finaliser is a plain function pointer with no user data. Each test resets
// them.
std::vector<std::string> g_Handled;
int g_iFinalised = 0;

void Finalise(void* pItem)
{
    ++g_iFinalised;
    free(pItem);
}
} // namespace

TEST(PumpedEventLoop, KeepsOrderAndDefersItemsPostedDuringAPump)
{
    g_Handled.clear();
    g_iFinalised = 0;
    CPumpedEventLoop loop(Finalise);
    loop.Post(strdup("a"));
    loop.Post(strdup("b"));
    // Item "c" is posted during the pump, so it waits for the next pump. Each handled item is
    // finalised afterwards, giving two by the end of this pump.
    loop.Pump(
        [](void* pItem, void* pUser)
        {
            g_Handled.emplace_back(static_cast<char*>(pItem));
            if (g_Handled.size() == 1)
                static_cast<CPumpedEventLoop*>(pUser)->Post(strdup("c"));
        },
        &loop);
    EXPECT_EQ(g_Handled, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g_iFinalised, 2);
    loop.Pump([](void* pItem, void*) { g_Handled.emplace_back(static_cast<char*>(pItem)); }, nullptr);
    EXPECT_EQ(g_Handled, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PumpedEventLoop, ClearFinalisesEverythingUnhandled)
{
    g_iFinalised = 0;
    CPumpedEventLoop loop(Finalise);
    loop.Post(strdup("x"));
    loop.Post(strdup("y"));
    // Clear finalises pending items without handling them, and leaves nothing for a later pump.
    loop.Clear();
    EXPECT_EQ(g_iFinalised, 2);
    int iHandled = 0;
    loop.Pump([](void*, void* pUser) { ++*static_cast<int*>(pUser); }, &iHandled);
    EXPECT_EQ(iHandled, 0);
}

TEST(PumpedEventLoop, ManyProducersLoseNothing)
{
    g_iFinalised = 0;
    CPumpedEventLoop loop(Finalise);
    auto produce = [](CThreadCB*, void* pUser)
    {
        for (int i = 0; i < 1000; ++i)
            static_cast<CPumpedEventLoop*>(pUser)->Post(strdup("item"));
        return 0;
    };
    CThreadCB first("Producer1", produce, &loop), second("Producer2", produce, &loop);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    int iHandled = 0;
    // Keeps pumping until both producers have stopped and all 2000 items are handled. The break
    // avoids one extra pump once the count is reached.
    while (first.IsRunning() || second.IsRunning() || iHandled < 2000)
    {
        loop.Pump([](void*, void* pUser) { ++*static_cast<int*>(pUser); }, &iHandled);
        if (iHandled >= 2000)
            break;
    }
    first.Join();
    second.Join();
    EXPECT_EQ(iHandled, 2000);
    EXPECT_EQ(g_iFinalised, 2000);
}
