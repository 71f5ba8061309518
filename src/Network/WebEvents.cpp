// The hand-over of web events to the polling thread.
#include "Network/WebEvents.h"

namespace Lumen3D
{

namespace
{
// Wraps each event from the I/O thread in a heap tWebEvent and posts it to a queue built with
// FreeEvent as its deleter. Deliver later pumps the queue on the polling thread into the handler's
// OnWebEvent.
struct tWebEvent
{
    uint64_t m_uiConnection;
    eWebEvent m_eEvent;
    std::string m_strData;
};

void FreeEvent(void* pItem)
{
    delete static_cast<tWebEvent*>(pItem);
}
} // namespace

CWebEventQueue::CWebEventQueue() : m_Events(FreeEvent) {}

void CWebEventQueue::Post(uint64_t uiConnection, eWebEvent eEvent, std::string strData)
{
    // The queue takes the pointer; FreeEvent is what deletes it.
    m_Events.Post(new tWebEvent{uiConnection, eEvent, std::move(strData)});
}

void CWebEventQueue::Deliver(IWebEventHandler& Handler)
{
    m_Events.Pump(
        [](void* pItem, void* pUser)
        {
            const auto* pEvent = static_cast<const tWebEvent*>(pItem);
            // The data pointer and length come from the event's own string.
            static_cast<IWebEventHandler*>(pUser)->OnWebEvent(
                pEvent->m_uiConnection, pEvent->m_eEvent, reinterpret_cast<const uint8_t*>(pEvent->m_strData.data()),
                pEvent->m_strData.size());
        },
        &Handler);
}

} // namespace Lumen3D
