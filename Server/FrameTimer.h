// The frame clock of the main loop: a fixed-step accumulator over the monotonic
// counter. Frames longer than the maximum delta are accounted as the maximum:
// time is lost, never caught up.
#pragma once

#include <cstdint>

namespace Lumen3D
{

/// Per-frame timing handed to every OnProcess.
struct FrameTimeInfo
{
    int32_t m_iStepCount = 0;
    double m_fFixedStep = 1.0 / 60.0;
    /// This frame's elapsed seconds after clamping and scaling.
    double m_fDelta = 0.0;
    double m_fMaxDelta = 0.0625;
    double m_fTimeScale = 1.0;
};

class CFrameTimer
{
public:
    /// Starts the clock now with the fixed step, the maximum delta and the time scale.
    void Initialise(double fFixedStep = 1.0 / 60.0, double fMaxDelta = 0.0625, double fTimeScale = 1.0);
    /// Measures the frame that ended at uiNow (performance counter ticks).
    const FrameTimeInfo& Advance(uint64_t uiNow);

    const FrameTimeInfo& GetInfo() const { return m_Info; }
    double GetAccumulator() const { return m_fAccumulator; }

private:
    FrameTimeInfo m_Info;
    uint64_t m_uiFrequency = 1;
    uint64_t m_uiLast = 0;
    double m_fAccumulator = 0.0;
};

} // namespace Lumen3D
