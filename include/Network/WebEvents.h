/*
 * What the web services hand to the main thread. Their sockets live on an I/O
 * thread; everything that happens to a websocket connection (opened, a message,
 * closed) is queued as one event and delivered when the main thread polls, so
 * the game frame never waits on the network and handlers never run elsewhere.
 */
#pragma once

#include "Engine/Core/PumpedEventLoop.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Lumen3D
{

enum eWebEvent : uint8_t
{
    /// The websocket handshake completed; the data is the peer's address text.
    WEB_EVENT_OPEN,
    /// One whole message arrived.
    WEB_EVENT_MESSAGE,
    /// The connection closed, or an outgoing one failed before it opened.
    WEB_EVENT_CLOSE,
};

/// Receives the events of a web service on the polling thread.
class IWebEventHandler
{
public:
    virtual ~IWebEventHandler() = default;
    virtual void OnWebEvent(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength) = 0;
};

/// The queue between an I/O thread (Post) and the polling thread (Deliver).
class CWebEventQueue
{
public:
    CWebEventQueue();

    /// Queues an event (any thread).
    void Post(uint64_t uiConnection, eWebEvent eEvent, std::string strData = std::string());
    /// Hands every queued event to the handler, in order, on the calling thread.
    void Deliver(IWebEventHandler& Handler);
    /// Drops every queued event.
    void Clear() { m_Events.Clear(); }

private:
    CPumpedEventLoop m_Events;
};

} // namespace Lumen3D
