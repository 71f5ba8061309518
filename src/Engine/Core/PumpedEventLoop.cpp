// Hand-over of items between threads, keeping their order.
#include "Engine/Core/PumpedEventLoop.h"

namespace Lumen3D
{

void CPumpedEventLoop::Post(void* pItem)
{
    {
        CLockGuard lock(m_Lock);
        m_Pending.push_back(pItem);
    }
    // The signal comes after the lock is released. A Pump that swaps in between leaves this signal
    // set, so the item is picked up on the next Pump.
    m_Available.Signal();
}

void CPumpedEventLoop::Pump(tHandler pfnHandler, void* pUser)
{
    // A new batch is taken only when the last one is finished. The swap moves every pending item
    // at once, and the Reset happens under the same lock that Post uses.
    if (m_Processing.empty() && m_Available.Test())
    {
        CLockGuard lock(m_Lock);
        m_Processing.swap(m_Pending);
        m_Available.Reset();
    }
    for (void* pItem : m_Processing)
        pfnHandler(pItem, pUser);
    // Items are finalised only after every handler in the batch has run, then they are dropped.
    for (void* pItem : m_Processing)
        m_pfnFinaliser(pItem);
    m_Processing.clear();
}

void CPumpedEventLoop::Clear()
{
    // Clear finalises both the batch being processed and the items still pending, and clears the
    // signal.
    CLockGuard lock(m_Lock);
    for (void* pItem : m_Processing)
        m_pfnFinaliser(pItem);
    for (void* pItem : m_Pending)
        m_pfnFinaliser(pItem);
    m_Processing.clear();
    m_Pending.clear();
    m_Available.Reset();
}

} // namespace Lumen3D
