// Fixed-step frame timing.
#include "Server/FrameTimer.h"

#include "Engine/Core/OS.h"

#include <algorithm>
#include <cmath>

namespace Lumen3D
{

// Resets the whole timing record, so a step count or delta left from an earlier run is cleared,
// and starts measuring from the counter's current value.
void CFrameTimer::Initialise(double fFixedStep, double fMaxDelta, double fTimeScale)
{
    m_Info = FrameTimeInfo{};
    m_Info.m_fFixedStep = fFixedStep;
    m_Info.m_fMaxDelta = fMaxDelta;
    m_Info.m_fTimeScale = fTimeScale;
    m_fAccumulator = 0.0;
    m_uiFrequency = OS::GetPerformanceFrequency();
    m_uiLast = OS::GetPerformanceCounter();
}

const FrameTimeInfo& CFrameTimer::Advance(uint64_t uiNow)
{
    // A counter that has not moved, or reads lower than before, yields 0 s, so the delta is never
    // negative; at 1,000,000 ticks per second, 20,000 ticks give 0.02 s.
    double fRaw = uiNow > m_uiLast ? double(uiNow - m_uiLast) / double(m_uiFrequency) : 0.0;
    m_uiLast = uiNow;
    // Clamps before scaling: 0.2 s raw with a 0.0625 maximum and scale 2 gives 0.125 s.
    double fDelta = m_Info.m_fTimeScale * std::min(m_Info.m_fMaxDelta, fRaw);
    m_fAccumulator += fDelta;
    // With a 1/60 s step, an accumulator of 0.04 s gives floor(2.4) = 2 steps, and about 0.0067 s
    // carries over to the next frame.
    int32_t iSteps = static_cast<int32_t>(std::floor(m_fAccumulator / m_Info.m_fFixedStep));
    m_fAccumulator -= iSteps * m_Info.m_fFixedStep;
    m_Info.m_fDelta = fDelta;
    m_Info.m_iStepCount = iSteps;
    return m_Info;
}

} // namespace Lumen3D
