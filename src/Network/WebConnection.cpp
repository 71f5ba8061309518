// The websocket services' common base: polling, deferred stops, framed messages.
#include "Network/WebConnection.h"

#include "Engine/Core/Error.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Streams/MemoryStream.h"
#include "Network/Packet.h"

namespace Lumen3D
{

// Holds either a CWebServer or a CWebSocketClient and funnels both through one path: Poll has the
// transport deliver queued events to OnWebEvent, which hands them to EventHandler, which calls the
// virtual connect, disconnect and packet hooks. A stop asked for during that pass is only flagged
// and runs once the transport's Poll has returned. Messages must start with WEB_FRAME_MARKER,
// followed by a packet header.
WebConnection::~WebConnection()
{
    // Destroyed from inside its own poll would be a fault of the owner; the transport
    // is released either way so its thread never outlives this object.
    Release();
}

bool WebConnection::StartServer(const tWebServerOptions& Options)
{
    if (IsStarted())
        return SetError("Already started");
    // A server that fails to start is destroyed here and never stored.
    auto pServer = std::make_unique<CWebServer>();
    if (!pServer->Start(Options))
        return false;
    m_pServer = std::move(pServer);
    return true;
}

bool WebConnection::StartClient(const tWebSocketClientOptions& Options)
{
    if (IsStarted())
        return SetError("Already started");
    auto pClient = std::make_unique<CWebSocketClient>();
    if (!pClient->Connect(Options))
        return false;
    m_pClient = std::move(pClient);
    return true;
}

void WebConnection::Poll()
{
    // A Poll made from inside a handler returns at once, so events are never delivered nested.
    if (m_bInPoll)
        return;
    m_bInPoll = true;
    if (m_pServer)
        m_pServer->Poll(*this);
    else if (m_pClient)
        m_pClient->Poll(*this);
    m_bInPoll = false;
    // A stop a handler asked for during the pass runs here, after the transport's Poll has
    // returned.
    if (m_bStopRequested)
        StopServer();
}

void WebConnection::StopServer()
{
    // Releasing the transport now would destroy it while its own Poll is still on the stack.
    if (m_bInPoll)
    {
        m_bStopRequested = true;
        return;
    }
    Release();
    // Cleared after the release so that OnWebEvent passes events on again after a later start.
    m_bStopRequested = false;
}

void WebConnection::Release()
{
    if (m_pServer)
        m_pServer->Stop();
    if (m_pClient)
        m_pClient->Stop();
    m_pServer.reset();
    m_pClient.reset();
}

bool WebConnection::Send(uint64_t uiConnection, const void* pData, size_t uiLength)
{
    if (m_pServer)
        return m_pServer->Send(uiConnection, pData, uiLength);
    // A client has one peer and ignores the connection id; with neither transport, false.
    return m_pClient && m_pClient->Send(pData, uiLength);
}

bool WebConnection::SendToAll(const void* pData, size_t uiLength)
{
    if (m_pServer)
        return m_pServer->SendToAll(pData, uiLength);
    return m_pClient && m_pClient->Send(pData, uiLength);
}

void WebConnection::OnWebEvent(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength)
{
    // Events already queued when a stop was asked for are not handed on.
    if (m_bStopRequested)
        return;
    EventHandler(uiConnection, eEvent, pData, uiLength);
}

void WebConnection::EventHandler(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength)
{
    switch (eEvent)
    {
    case WEB_EVENT_OPEN:
        OnPlayerConnect(uiConnection);
        break;
    case WEB_EVENT_CLOSE:
        OnPlayerDisconnect(uiConnection);
        break;
    case WEB_EVENT_MESSAGE:
    {
        // Empty or unmarked messages are dropped silently; a 5-byte message gives the stream its
        // last 4 bytes.
        if (uiLength < 1 || pData[0] != WEB_FRAME_MARKER)
            return;
        CMemoryStream Message(pData + 1, uiLength - 1);
        uint32_t uiPacketId;
        if (!ReadPacketHeader(&Message, uiPacketId))
            return;
        ProcessPacket(uiConnection, uiPacketId, &Message);
        break;
    }
    }
}

// The default hooks ignore everything; derived services override the ones they need.
void WebConnection::ProcessPacket(uint64_t, uint32_t, Stream*) {}

void WebConnection::OnPlayerConnect(uint64_t) {}

void WebConnection::OnPlayerDisconnect(uint64_t) {}

} // namespace Lumen3D
