// Signalable: a lockable boolean event. The system never blocks on one: pollers
// test it between sleeps. Events are manual-reset unless made auto-reset.
#pragma once

#include <atomic>
#include <mutex>

namespace Lumen3D
{

class Signalable
{
public:
    explicit Signalable(bool bAutoReset = false) : m_bAutoReset(bAutoReset) {}

    /// Sets the event. Safe to call from a signal handler (a lock-free store).
    void Signal() { m_bSignalled.store(true, std::memory_order_release); }
    /// Clears the event.
    void Reset() { m_bSignalled.store(false, std::memory_order_release); }
    /// Reads the event; an auto-reset event is cleared by a successful test.
    bool Test()
    {
        if (m_bAutoReset)
            return m_bSignalled.exchange(false, std::memory_order_acq_rel);
        return m_bSignalled.load(std::memory_order_acquire);
    }

private:
    // An atomic flag instead of a mutex-guarded bool: the quit event is signalled
    // from the SIGINT handler, where taking a mutex could deadlock.
    std::atomic<bool> m_bSignalled{false};
    bool m_bAutoReset;
};

} // namespace Lumen3D
