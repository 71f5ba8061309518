// CPumpedEventLoop: the cross-thread queue through which worker threads hand
// items to the main thread. Producers Post; the main thread Pumps between frames.
#pragma once

#include "Engine/Core/Lockable.h"
#include "Engine/Core/Signalable.h"

#include <vector>

namespace Lumen3D
{

class CPumpedEventLoop
{
public:
    using tFinaliser = void (*)(void* pItem);
    using tHandler = void (*)(void* pItem, void* pUser);

    explicit CPumpedEventLoop(tFinaliser pfnFinaliser) : m_pfnFinaliser(pfnFinaliser) {}
    ~CPumpedEventLoop() { Clear(); }
    CPumpedEventLoop(const CPumpedEventLoop&) = delete;
    CPumpedEventLoop& operator=(const CPumpedEventLoop&) = delete;

    /// Appends an item (any thread) and signals the loop; the loop owns the item.
    void Post(void* pItem);
    /// Handles every item posted before this call, in order, without holding the lock,
    /// then finalises them. Items posted meanwhile wait for the next pump.
    void Pump(tHandler pfnHandler, void* pUser);
    /// Finalises every queued item unhandled.
    void Clear();

private:
    CLockable m_Lock;
    Signalable m_Available;
    std::vector<void*> m_Pending;
    std::vector<void*> m_Processing;
    tFinaliser m_pfnFinaliser;
};

} // namespace Lumen3D
