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
    uint64_t m_uiStart = 0;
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
    g_Clock.m_uiStart = ReadRaw(g_Clock.m_bRaw);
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
    return (ReadRaw(g_Clock.m_bRaw) - g_Clock.m_uiStart) * 1000ull / g_Clock.m_uiFrequency;
}

void SleepMicroseconds(uint64_t uiMicroseconds)
{
    usleep(static_cast<useconds_t>(uiMicroseconds));
}

void UseFallbackClockForTesting()
{
    Initialise();
    Select(false);
}

} // namespace Lumen3D::OS
