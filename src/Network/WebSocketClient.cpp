// The outgoing websocket connection on Boost.Asio and Beast, on its own I/O thread.
#include "Network/WebSocketClient.h"

#include "Engine/Core/Error.h"
#include "Engine/Core/Thread.h"

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> first.
#include <utility>
#include <boost/asio.hpp>
// clang-format on
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>

namespace Lumen3D
{

namespace
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Bytes waiting to be sent before the connection is given up as stuck.
constexpr size_t MAX_QUEUED_BYTES = 4 * 1024 * 1024;

// Each session runs one connection attempt and then one open connection. Every pending handler
// holds a shared_ptr to it, so it lives as long as any operation is in flight. All of its members
// are touched only on the I/O thread, either through handlers or through jobs posted by
// CWebSocketClient::Send.
class CClientSession : public std::enable_shared_from_this<CClientSession>
{
public:
    CClientSession(asio::io_context& Io, const tWebSocketClientOptions& Options, CWebEventQueue& Events)
        : m_Options(Options), m_Events(Events), m_Resolver(Io), m_Socket(Io)
    {
    }

    void Start(const std::string& strHost, const std::string& strPort)
    {
        // The deadline is fixed now, so time spent resolving counts against the TCP connect that
        // follows. The resolver itself is not bound to this timer.
        beast::get_lowest_layer(m_Socket).expires_after(std::chrono::milliseconds(m_Options.m_uiConnectTimeoutMs));
        m_Resolver.async_resolve(strHost, strPort,
                                 [Self = shared_from_this()](error_code ec, tcp::resolver::results_type Results)
                                 { Self->OnResolved(ec, Results); });
    }

    // At most one async_write is in flight at a time, and the deque keeps messages in order behind
    // it. Messages that arrive before the handshake completes, or after Failed, are dropped.
    void Send(std::string&& strMessage)
    {
        if (!m_bOpen)
            return;
        // The limit is 4 MiB (4194304 bytes). For example, with 4000000 bytes queued, a
        // 300000-byte message gives 4300000, which is over the limit. The connection is closed
        // instead of queueing it.
        if (m_uiQueuedBytes + strMessage.size() > MAX_QUEUED_BYTES)
        {
            Abort();
            return;
        }
        m_uiQueuedBytes += strMessage.size();
        m_Queue.push_back(std::move(strMessage));
        // A size of one means no write was running, so this message starts the chain. Otherwise
        // the running write's handler picks it up.
        if (m_Queue.size() == 1)
            WriteNext();
    }

    // Abort posts no event itself. Closing the socket makes the pending resolve, connect, read or
    // write finish with an error, and that path reaches Failed, which posts the single close
    // event.
    void Abort()
    {
        error_code ec;
        m_Resolver.cancel();
        beast::get_lowest_layer(m_Socket).socket().close(ec);
    }

private:
    void OnResolved(error_code ec, const tcp::resolver::results_type& Results)
    {
        if (ec)
        {
            Failed();
            return;
        }
        beast::get_lowest_layer(m_Socket).async_connect(
            Results, [Self = shared_from_this()](error_code Error, const tcp::endpoint&) { Self->OnConnected(Error); });
    }

    void OnConnected(error_code ec)
    {
        if (ec)
        {
            Failed();
            return;
        }
        // The handshake has its own time-out from here on.
        beast::get_lowest_layer(m_Socket).expires_never();
        // The handshake time-out is set to the same value as the connect time-out. With a value of
        // 5000 ms, the connect and the handshake each get up to 5 s. The other client defaults
        // stay in place.
        websocket::stream_base::timeout Timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
        Timeouts.handshake_timeout = std::chrono::milliseconds(m_Options.m_uiConnectTimeoutMs);
        m_Socket.set_option(Timeouts);
        // An incoming message larger than this makes async_read fail, and the connection then
        // closes through Failed.
        m_Socket.read_message_max(m_Options.m_uiMaxMessageBytes);
        m_Socket.binary(true);
        // These are copied out so the decorator owns its strings. An empty option leaves that
        // header out of the handshake request.
        const std::string strUserAgent = m_Options.m_strUserAgent;
        const std::string strSubprotocol = m_Options.m_strSubprotocol;
        m_Socket.set_option(websocket::stream_base::decorator(
            [strUserAgent, strSubprotocol](websocket::request_type& Request)
            {
                if (!strUserAgent.empty())
                    Request.set(http::field::user_agent, strUserAgent);
                if (!strSubprotocol.empty())
                    Request.set(http::field::sec_websocket_protocol, strSubprotocol);
            }));
        // The Host header is the unsplit option string, so a port given there, as in
        // "example:8080", is sent as is.
        m_Socket.async_handshake(m_Options.m_strHost, m_Options.m_strPath,
                                 [Self = shared_from_this()](error_code Error) { Self->OnHandshake(Error); });
    }

    void OnHandshake(error_code ec)
    {
        if (ec)
        {
            Failed();
            return;
        }
        // m_bOpen is set before OPEN is posted, so sends issued once OPEN arrives can be queued.
        m_bOpen = true;
        m_Events.Post(CWebSocketClient::CONNECTION_ID, WEB_EVENT_OPEN);
        Read();
    }

    void Read()
    {
        // Each completion holds one whole message. It is copied out as a string, the buffer is
        // emptied for the next message, and the next read is started. The chain ends at the first
        // error.
        m_Socket.async_read(m_Buffer,
                            [Self = shared_from_this()](error_code ec, size_t)
                            {
                                if (ec)
                                {
                                    Self->Failed();
                                    return;
                                }
                                Self->m_Events.Post(CWebSocketClient::CONNECTION_ID, WEB_EVENT_MESSAGE,
                                                    beast::buffers_to_string(Self->m_Buffer.data()));
                                Self->m_Buffer.consume(Self->m_Buffer.size());
                                Self->Read();
                            });
    }

    void WriteNext()
    {
        m_Socket.async_write(asio::buffer(m_Queue.front()),
                             [Self = shared_from_this()](error_code ec, size_t)
                             {
                                 // The message stays at the front of the deque until its write
                                 // completes, because the buffer passed to async_write points into
                                 // it. push_back on a deque keeps that reference valid. The front
                                 // is popped whether or not the write failed.
                                 Self->m_uiQueuedBytes -= Self->m_Queue.front().size();
                                 Self->m_Queue.pop_front();
                                 if (ec)
                                     Self->Abort();
                                 else if (!Self->m_Queue.empty())
                                     Self->WriteNext();
                             });
    }

    /// The one close event of the connection, whether it opened or not.
    void Failed()
    {
        // Clearing m_bOpen first makes later Send calls return early. m_bReported makes sure
        // errors from several pending operations post CLOSE once.
        m_bOpen = false;
        if (m_bReported)
            return;
        m_bReported = true;
        m_Events.Post(CWebSocketClient::CONNECTION_ID, WEB_EVENT_CLOSE);
        Abort();
    }

    tWebSocketClientOptions m_Options;
    CWebEventQueue& m_Events;
    tcp::resolver m_Resolver;
    websocket::stream<beast::tcp_stream> m_Socket;
    beast::flat_buffer m_Buffer;
    std::deque<std::string> m_Queue;
    size_t m_uiQueuedBytes = 0;
    bool m_bOpen = false;
    bool m_bReported = false;
};

/// Splits "host[:port]" (and "[v6]:port"); false when the port is not a number.
bool SplitHost(const std::string& strAddress, std::string& strHost, std::string& strPort)
{
    // Examples: "[::1]:8080" gives "::1" and "8080". "host" has no colon, so substr takes the
    // whole string and the port stays "80". "a:b:c" splits at the last colon into "a:b" and "c",
    // which fails the digit check. "[::1]x" fails because no colon follows the bracket.
    strPort = "80";
    if (!strAddress.empty() && strAddress.front() == '[')
    {
        const size_t uiClose = strAddress.find(']');
        if (uiClose == std::string::npos)
            return false;
        strHost = strAddress.substr(1, uiClose - 1);
        if (uiClose + 1 < strAddress.size())
        {
            if (strAddress[uiClose + 1] != ':')
                return false;
            strPort = strAddress.substr(uiClose + 2);
        }
    }
    else
    {
        const size_t uiColon = strAddress.rfind(':');
        strHost = strAddress.substr(0, uiColon);
        if (uiColon != std::string::npos)
            strPort = strAddress.substr(uiColon + 1);
    }
    if (strHost.empty() || strPort.empty() || strPort.size() > 5 ||
        strPort.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return true;
}
} // namespace

class CWebSocketClient::CImpl
{
public:
    CWebEventQueue m_Events;
    // The session holds references into m_Io and m_Events. The member order makes it go before
    // either of them.
    std::shared_ptr<CClientSession> m_pSession;
    // Declared after the queue and before the thread: the sessions its handlers hold go
    // with it, and the thread is joined before anything else is destroyed.
    asio::io_context m_Io{1};
    std::unique_ptr<CThreadCB> m_pThread;
};

CWebSocketClient::CWebSocketClient() = default;

CWebSocketClient::~CWebSocketClient()
{
    Stop();
}

bool CWebSocketClient::Connect(const tWebSocketClientOptions& Options)
{
    if (m_pImpl)
        return SetError("The websocket connection is already open");
    std::string strHost, strPort;
    if (!SplitHost(Options.m_strHost, strHost, strPort))
        return SetError("Invalid host %s", Options.m_strHost.c_str());
    auto pImpl = std::make_unique<CImpl>();
    pImpl->m_pSession = std::make_shared<CClientSession>(pImpl->m_Io, Options, pImpl->m_Events);
    // This only queues the resolve. Nothing runs until the thread calls run().
    pImpl->m_pSession->Start(strHost, strPort);
    pImpl->m_pThread = std::make_unique<CThreadCB>(
        "WebClient",
        [](CThreadCB*, void* pUser)
        {
            auto* pSelf = static_cast<CImpl*>(pUser);
            // The work guard keeps run() from returning when the session has no pending work, so
            // jobs posted by Send later are still run until Stop.
            auto Work = asio::make_work_guard(pSelf->m_Io);
            error_code ec;
            // The error_code overload keeps exceptions from escaping the thread function.
            pSelf->m_Io.run(ec);
            return 0;
        },
        pImpl.get());
    // On failure, pImpl is destroyed here and m_pImpl stays empty, so Connect may be tried again.
    if (!pImpl->m_pThread->Start())
        return SetError("Cannot start the websocket client's thread");
    m_pImpl = std::move(pImpl);
    return true;
}

void CWebSocketClient::Stop()
{
    if (!m_pImpl)
        return;
    // The thread is joined before the session is released, so the session is never dropped while a
    // handler runs. Handlers still queued in m_Io are destroyed with it.
    m_pImpl->m_Io.stop();
    m_pImpl->m_pThread->Join();
    m_pImpl->m_pThread.reset();
    m_pImpl->m_pSession.reset();
    m_pImpl.reset();
}

void CWebSocketClient::Poll(IWebEventHandler& Handler)
{
    // Events posted by the I/O thread reach the handler here, on the caller's thread.
    if (m_pImpl)
        m_pImpl->m_Events.Deliver(Handler);
}

bool CWebSocketClient::Send(const void* pData, size_t uiLength)
{
    if (!m_pImpl)
        return false;
    // The bytes are copied into the job because the caller's buffer may not outlive it. The
    // weak_ptr lets the job skip a session that is already gone. A return of true only means the
    // job was posted: the session may still drop the message.
    std::weak_ptr<CClientSession> pWeak = m_pImpl->m_pSession;
    asio::post(m_pImpl->m_Io,
               [pWeak, strMessage = std::string(static_cast<const char*>(pData), uiLength)]() mutable
               {
                   if (auto pSession = pWeak.lock())
                       pSession->Send(std::move(strMessage));
               });
    return true;
}

} // namespace Lumen3D
