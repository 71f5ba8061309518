// CIntervalSchedule: work that runs at most once per interval (the server's
// streaming and interval sync passes), driven by the millisecond clock. Due
// times are 64-bit milliseconds since start, which no process lives to see
// wrap: 32-bit stamps wrapped after 49.7 days, and a due time left just below
// the wrap then stayed "in the future" for as long again.
#pragma once

#include "Engine/Core/OS.h"

#include <cstdint>

namespace Lumen3D
{

class CIntervalSchedule
{
public:
    /// True when the due time has passed at uiNowMs; the next one is then an interval later.
    bool Poll(uint64_t uiNowMs, uint32_t uiIntervalMs)
    {
        if (uiNowMs <= m_uiDueMs)
            return false;
        m_uiDueMs = uiNowMs + uiIntervalMs;
        return true;
    }

    /// Poll against the engine clock.
    bool Poll(uint32_t uiIntervalMs) { return Poll(OS::GetMilliseconds(), uiIntervalMs); }

    /// Milliseconds from uiNowMs until a poll would be true (0 when it already is).
    uint64_t MillisecondsUntilDue(uint64_t uiNowMs) const { return uiNowMs > m_uiDueMs ? 0 : m_uiDueMs - uiNowMs + 1; }

private:
    // 0: the first poll after start is due.
    uint64_t m_uiDueMs = 0;
};

} // namespace Lumen3D
