// CScriptTimings: how long one resource's scripts ran for events, timers and commands,
// in one-second buckets over the last WINDOW_SECONDS seconds, for the console command
// that shows where the server's time goes.
#pragma once

#include <array>
#include <cstdint>

namespace Lumen3D
{

enum eScriptTimingKind
{
    SCRIPT_TIMING_EVENTS = 0,
    SCRIPT_TIMING_TIMERS = 1,
    SCRIPT_TIMING_COMMANDS = 2,
    SCRIPT_TIMING_KIND_COUNT = 3,
};

class CScriptTimings
{
public:
    static constexpr int WINDOW_SECONDS = 10;

    /// Adds the duration of one call, made at the given second since process start.
    void Add(eScriptTimingKind eKind, uint64_t uiMicroseconds, uint64_t uiNowSecond);
    /// The total over the window ending at the given second.
    uint64_t GetTotal(eScriptTimingKind eKind, uint64_t uiNowSecond) const;
    /// Forgets everything (a restarted resource starts afresh).
    void Reset() { m_Buckets = {}; }

private:
    struct SBucket
    {
        uint64_t m_uiSecond = 0;
        std::array<uint64_t, SCRIPT_TIMING_KIND_COUNT> m_auiMicroseconds = {};
    };
    std::array<SBucket, WINDOW_SECONDS> m_Buckets = {};
};

} // namespace Lumen3D
