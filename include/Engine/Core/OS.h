// The clock of the engine: a monotonic counter anchored at process start.
#pragma once

#include <cstdint>

namespace Lumen3D::OS
{

/// Selects the clock and records the start; later calls do nothing.
void Initialise();
/// Monotonic ticks (nanoseconds on the raw monotonic clock, else wall-clock microseconds).
uint64_t GetPerformanceCounter();
/// Ticks per second of GetPerformanceCounter.
uint64_t GetPerformanceFrequency();
/// Milliseconds since the clock was initialised.
uint64_t GetMilliseconds();
/// Processor time the calling thread has used, in microseconds (0 where the system cannot tell).
uint64_t GetThreadCPUMicroseconds();
/// Sleeps the calling thread.
void SleepMicroseconds(uint64_t uiMicroseconds);

/// Testing hook: forces the microsecond fallback clock (as on systems without the raw clock), or
/// selects the usual clock again; either restarts the count at zero.
void UseFallbackClockForTesting(bool bFallback = true);
/// Testing hook: makes GetMilliseconds read that much later (earlier when negative) from now on.
void AdvanceClockForTesting(int64_t iMilliseconds);

} // namespace Lumen3D::OS
