// Test support: moves the engine's millisecond clock to a chosen uptime (days
// of it, without waiting) for as long as the object lives, then moves it back.
#pragma once

#include "Engine/Core/OS.h"

#include <cstdint>

namespace LumenTest
{

class CClockShift
{
public:
    CClockShift() = default;
    ~CClockShift() { Lumen3D::OS::AdvanceClockForTesting(-m_iShifted); }
    CClockShift(const CClockShift&) = delete;
    CClockShift& operator=(const CClockShift&) = delete;

    /// Makes the clock read uiMilliseconds now.
    void SetUptime(uint64_t uiMilliseconds)
    {
        Advance(static_cast<int64_t>(uiMilliseconds - Lumen3D::OS::GetMilliseconds()));
    }
    /// Moves the clock on (back when negative).
    void Advance(int64_t iMilliseconds)
    {
        Lumen3D::OS::AdvanceClockForTesting(iMilliseconds);
        m_iShifted += iMilliseconds;
    }

private:
    int64_t m_iShifted = 0;
};

/// Milliseconds per day.
constexpr uint64_t DAY_MS = 24ull * 60 * 60 * 1000;
/// Where (ticks - start) x 1000 overflowed 64 bits on the nanosecond clock: 2^64 / 10^9 ms, about 213.5 days.
constexpr uint64_t OLD_CLOCK_OVERFLOW_MS = 18446744073ull;
/// Where a 32-bit millisecond stamp wraps: about 49.7 days.
constexpr uint64_t WRAP_32_MS = 1ull << 32;

} // namespace LumenTest
