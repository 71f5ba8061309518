/*
 * CWebSocketClient: one outgoing websocket connection (the server listing's).
 * Name resolution, connecting, the handshake, reading and writing all run on an
 * I/O thread of its own; what happens reaches the main thread as events through
 * Poll, exactly like the connections of CWebServer: WEB_EVENT_OPEN when the
 * handshake is done, WEB_EVENT_MESSAGE per message, and one WEB_EVENT_CLOSE when
 * the connection ends or could not be made.
 */
#pragma once

#include "Network/WebEvents.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Lumen3D
{

struct tWebSocketClientOptions
{
    std::string m_strHost; // a host name or address, optionally with ":port" (default 80)
    std::string m_strPath = "/";
    std::string m_strSubprotocol;
    std::string m_strUserAgent;
    /// Resolving, connecting and the handshake together.
    uint32_t m_uiConnectTimeoutMs = 10000;
    size_t m_uiMaxMessageBytes = 64 * 1024;
};

class CWebSocketClient
{
public:
    /// The connection id events carry.
    static constexpr uint64_t CONNECTION_ID = 1;

    CWebSocketClient();
    ~CWebSocketClient();
    CWebSocketClient(const CWebSocketClient&) = delete;
    CWebSocketClient& operator=(const CWebSocketClient&) = delete;

    /// Starts connecting; false (with the last-error text) when the attempt cannot even begin.
    bool Connect(const tWebSocketClientOptions& Options);
    /// Drops the connection and joins the I/O thread; safe when nothing runs.
    void Stop();
    bool IsStarted() const { return static_cast<bool>(m_pImpl); }

    /// Delivers the events that arrived since the last poll (main thread).
    void Poll(IWebEventHandler& Handler);
    /// Queues a binary message; false when no connection attempt runs.
    bool Send(const void* pData, size_t uiLength);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

} // namespace Lumen3D
