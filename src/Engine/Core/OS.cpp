// Clock selection: the raw monotonic clock when readable, else the time of day.
#include "Engine/Core/OS.h"

#include <atomic>
#include <mutex>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace Lumen3D::OS
{

namespace
{
struct ClockState
{
    bool m_bRaw = false;
    uint64_t m_uiFrequency = 1000000;
    // Both frequencies are whole multiples of 1000, so milliseconds are one division of
    // the elapsed ticks. Multiplying the ticks by 1000 first overflowed 64 bits after
    // 2^64 / 1000 nanoseconds (about 213 days) and sent the clock back to zero.
    uint64_t m_uiTicksPerMillisecond = 1000;
    // Atomic only so that the testing hook may move it while other threads read the clock;
    // a relaxed load costs what a plain one does.
    std::atomic<uint64_t> m_uiStart{0};
};

ClockState g_Clock;
std::once_flag g_ClockOnce;

uint64_t ReadRaw(bool bRaw)
{
    if (bRaw)
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
        return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000ull + uint64_t(tv.tv_usec);
}

void Select(bool bAllowRaw)
{
    timespec ts;
    g_Clock.m_bRaw = bAllowRaw && clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0;
    g_Clock.m_uiFrequency = g_Clock.m_bRaw ? 1000000000ull : 1000000ull;
    g_Clock.m_uiTicksPerMillisecond = g_Clock.m_uiFrequency / 1000;
    g_Clock.m_uiStart.store(ReadRaw(g_Clock.m_bRaw), std::memory_order_relaxed);
}
} // namespace

void Initialise()
{
    std::call_once(g_ClockOnce, [] { Select(true); });
}

uint64_t GetPerformanceCounter()
{
    Initialise();
    return ReadRaw(g_Clock.m_bRaw);
}

uint64_t GetPerformanceFrequency()
{
    Initialise();
    return g_Clock.m_uiFrequency;
}

uint64_t GetMilliseconds()
{
    Initialise();
    return (ReadRaw(g_Clock.m_bRaw) - g_Clock.m_uiStart.load(std::memory_order_relaxed)) /
           g_Clock.m_uiTicksPerMillisecond;
}

uint64_t GetThreadCPUMicroseconds()
{
    timespec Time{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Time) != 0)
        return 0;
    return static_cast<uint64_t>(Time.tv_sec) * 1000000 + static_cast<uint64_t>(Time.tv_nsec) / 1000;
}

void SleepMicroseconds(uint64_t uiMicroseconds)
{
    usleep(static_cast<useconds_t>(uiMicroseconds));
}

void UseFallbackClockForTesting(bool bFallback)
{
    Initialise();
    Select(!bFallback);
}

void AdvanceClockForTesting(int64_t iMilliseconds)
{
    Initialise();
    // Moving the start back is the same as that much more uptime; unsigned arithmetic
    // wraps, so the elapsed ticks come out right even past the counter's own zero.
    const uint64_t uiTicks = static_cast<uint64_t>(iMilliseconds) * g_Clock.m_uiTicksPerMillisecond;
    g_Clock.m_uiStart.fetch_sub(uiTicks, std::memory_order_relaxed);
}

} // namespace Lumen3D::OS
