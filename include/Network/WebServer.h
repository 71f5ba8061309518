/*
 * CWebServer: the embedded HTTP server. It serves the files of one document
 * root (GET and HEAD, byte ranges, entity tags and 304), answers "/sig", and,
 * when asked, accepts websocket connections whose events reach the main thread
 * through Poll. Its sockets run on an I/O thread of their own: a request never
 * waits for a frame, and a frame never waits for the network. Limits on the
 * request head, the number of connections and the time a client may take keep
 * a few slow or hostile clients from holding the service.
 */
#pragma once

#include "Network/WebEvents.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Lumen3D
{

/// The four bytes "/sig" answers, by which game clients recognise the server's HTTP service.
constexpr const char* WEB_SIGNATURE_TOKEN = "LUMN";

struct tWebServerOptions
{
    std::string m_strBindAddress;  // empty: every interface
    uint16_t m_usPort = 0;         // 0: any free port (GetPort names it)
    std::string m_strDocumentRoot; // empty: no files, only "/sig"
    bool m_bWebSockets = false;
    std::string m_strThreadName = "HttpMgr";
    size_t m_uiMaxConnections = 512;
    /// Request line and headers together.
    size_t m_uiMaxHeadBytes = 8192;
    /// Time a connection has to deliver a whole request head, from its opening or its previous answer.
    uint32_t m_uiRequestTimeoutMs = 10000;
    /// Time an answer may stall because the client does not read.
    uint32_t m_uiSendTimeoutMs = 30000;
    size_t m_uiMaxMessageBytes = 64 * 1024;
    /// Bytes waiting to be sent to one websocket client before it is dropped as too slow.
    size_t m_uiMaxQueuedBytes = 4 * 1024 * 1024;
};

class CWebServer
{
public:
    CWebServer();
    /// Stops the server if it runs.
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    /// Binds, listens and starts the I/O thread; false with the reason in the last-error text.
    bool Start(const tWebServerOptions& Options);
    /// Closes every connection and joins the I/O thread; safe when nothing was started.
    void Stop();
    bool IsStarted() const { return static_cast<bool>(m_pImpl); }
    /// The port listened on (0 while stopped).
    uint16_t GetPort() const;
    /// Open connections, HTTP and websocket together.
    size_t GetConnectionCount() const;

    /// Delivers the websocket events that arrived since the last poll (main thread).
    void Poll(IWebEventHandler& Handler);
    /// Queues a binary websocket message to one connection (any thread); false while stopped.
    bool Send(uint64_t uiConnection, const void* pData, size_t uiLength);
    /// Queues a binary websocket message to every websocket connection.
    bool SendToAll(const void* pData, size_t uiLength);
    /// Closes one websocket connection.
    void Close(uint64_t uiConnection);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

} // namespace Lumen3D
