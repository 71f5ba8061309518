// CJSWatchdog: stops runaway scripts. The engine has no instruction hook, so
// a thread of the watchdog's own asks the engine for an interrupt a few times
// a second while scripts run; the interrupt callback, on the script thread,
// stops the script once the deadline of CScriptWatchdog has passed.
#pragma once

#include "JSEngine.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Lumen3D
{

class CJSWatchdog
{
public:
    static constexpr int INTERVAL_MS = 50;

    /// Installs the interrupt callback and starts the thread.
    explicit CJSWatchdog(JSContext* cx);
    /// Stops and joins the thread.
    ~CJSWatchdog();
    CJSWatchdog(const CJSWatchdog&) = delete;
    CJSWatchdog& operator=(const CJSWatchdog&) = delete;

    /// Whether scripts are running now (the environment stack is not empty).
    void SetRunning(bool bRunning) { m_bRunning.store(bRunning, std::memory_order_relaxed); }

private:
    void Run();

    JSContext* m_cx;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bStop = false;
    std::thread m_Thread;
};

} // namespace Lumen3D
