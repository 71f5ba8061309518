// CScriptWatchdog: the guard against runaway scripts. Native code that calls
// into a script VM holds a CScope for the call; the outermost scope on a thread
// arms a deadline the limit ahead, and nested scopes (a script calling native
// code that calls a script again) share it. Each language binding polls
// HasExpired from a cheap periodic hook of its VM and raises a script error
// once it answers true. The deadline stays expired until the outermost scope
// ends, so the error keeps unwinding through scripts that try to catch it.
#pragma once

#include <chrono>
#include <cstdint>

namespace Lumen3D
{

class CScriptWatchdog
{
public:
    static constexpr uint32_t DEFAULT_LIMIT_MS = 5000;

    /// Sets the time a script call may run, for calls armed from now on; 0 turns the guard off.
    static void SetLimit(uint32_t uiMilliseconds);
    /// The time a script call may run in milliseconds; 0 when the guard is off.
    static uint32_t GetLimit();
    /// True when the outermost script call of this thread has run past its deadline.
    static bool HasExpired();
    /// How many script calls are nested on this thread.
    static int GetDepth();

    /// Marks one call into a script; the outermost one arms the deadline.
    class CScope
    {
    public:
        CScope();
        /// The same, for a caller that has just read the clock: the deadline counts from then.
        explicit CScope(std::chrono::steady_clock::time_point Now);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;
    };
};

} // namespace Lumen3D
