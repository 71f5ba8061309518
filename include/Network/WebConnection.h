/*
 * WebConnection: the base of the server's websocket services (the remote
 * console as a server, the listing announcer as a client). It owns one web
 * transport, polls its events on the main thread and turns them into four
 * virtual operations. A stop asked for from inside a callback waits until the
 * poll returns, so callbacks never see their transport vanish under them.
 */
#pragma once

#include "Network/WebEvents.h"
#include "Network/WebServer.h"
#include "Network/WebSocketClient.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Lumen3D
{

class Stream;

/// The first byte of every framed message an operator's or a peer's client sends.
constexpr uint8_t WEB_FRAME_MARKER = 0x86;

class WebConnection : public IWebEventHandler
{
public:
    WebConnection() = default;
    ~WebConnection() override;
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    /// Listens for connections; false (with the last-error text) when it cannot.
    bool StartServer(const tWebServerOptions& Options);
    /// Opens an outgoing connection; false when the attempt cannot begin.
    bool StartClient(const tWebSocketClientOptions& Options);
    /// Delivers the events that arrived; a stop asked for meanwhile is carried out afterwards.
    void Poll();
    /// Closes everything, or, inside a poll, asks for that to happen when it returns.
    void StopServer();
    bool IsStarted() const { return m_pServer || m_pClient; }
    /// The port a server listens on (0 otherwise).
    uint16_t GetPort() const { return m_pServer ? m_pServer->GetPort() : 0; }

    /// Sends a binary message to one connection.
    bool Send(uint64_t uiConnection, const void* pData, size_t uiLength);
    /// Sends a binary message to every connection.
    bool SendToAll(const void* pData, size_t uiLength);

protected:
    /// One event; the base turns framed messages into ProcessPacket and opens and closes into the two below.
    virtual void EventHandler(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength);
    /// One framed message: 0x86, the packet header, the body (the stream is positioned at the body).
    virtual void ProcessPacket(uint64_t uiConnection, uint32_t uiPacketId, Stream* pStream);
    /// A connection's websocket handshake completed.
    virtual void OnPlayerConnect(uint64_t uiConnection);
    /// A connection closed, or an outgoing one failed to open.
    virtual void OnPlayerDisconnect(uint64_t uiConnection);

private:
    void OnWebEvent(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength) final;
    void Release();

    bool m_bInPoll = false;
    bool m_bStopRequested = false;
    std::unique_ptr<CWebServer> m_pServer;
    std::unique_ptr<CWebSocketClient> m_pClient;
};

} // namespace Lumen3D
