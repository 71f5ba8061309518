// CTimerHandlers: the running script timers, processed once per frame with the
// frame's duration. At most MAX_TIMERS run at once. They sit in a CHandlerList, so a
// callback may clear its own timer or any other, set new ones (which count from the
// next processing on) or stop its resource.
#pragma once

#include "Engine/Objects/HandlerList.h"
#include "Scripting/ScriptTimer.h"

#include <cstddef>

namespace Lumen3D
{

class ReflectedClass;

class CTimerHandlers
{
public:
    static constexpr size_t MAX_TIMERS = 4096;

    CTimerHandlers() = default;
    ~CTimerHandlers();
    CTimerHandlers(const CTimerHandlers&) = delete;
    CTimerHandlers& operator=(const CTimerHandlers&) = delete;

    /// Enters a timer; false (nothing entered) when MAX_TIMERS are running.
    bool AddTimer(CScriptTimer* pTimer);
    /// Takes a timer out and lets go of its function and arguments; false when it was not running.
    bool RemoveTimer(CScriptTimer* pTimer);
    /// Removes a resource's timers; a null resource removes every timer.
    size_t RemoveTimers(CResource* pResource);
    /// Advances every timer by the frame's duration and fires those that are due (at most once each).
    void Process(double dDeltaSeconds);
    size_t GetCount() const { return m_Timers.GetSize(); }

    /// The class "Timer".
    ReflectedClass* m_pTimerClass = nullptr;

private:
    static void Forget(CScriptTimer& Timer);

    CHandlerList<CScriptTimer, CResource> m_Timers;
};

} // namespace Lumen3D
