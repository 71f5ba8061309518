// The embedded HTTP and websocket server on Boost.Asio and Beast. Everything
// here runs on the server's I/O thread; the main thread only starts, stops,
// polls the event queue and posts messages to send.
#include "Network/WebServer.h"

#include "Engine/Core/Error.h"
#include "Engine/Core/Thread.h"
#include "StaticFiles.h"

#include <atomic>
// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> first.
#include <utility>
#include <boost/asio.hpp>
// clang-format on
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <strings.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <unordered_map>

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

// Files up to this size go out in the same write as the head: one system call, no
// separate segment for the head.
constexpr uint64_t INLINE_FILE_BYTES = 64 * 1024;
// The most one sendfile call moves, so one large download cannot hold the thread long.
constexpr size_t SENDFILE_CHUNK = 1024 * 1024;
// How long accepting pauses when the process has run out of descriptors.
constexpr auto ACCEPT_BACKOFF = std::chrono::milliseconds(100);

class CWebSocketSession;

const char* StatusText(int iStatus)
{
    switch (iStatus)
    {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    default:
        return "Internal Server Error";
    }
}

std::string AddressText(const tcp::socket& Socket)
{
    error_code ec;
    asio::ip::address Address = Socket.remote_endpoint(ec).address();
    if (ec)
        return std::string();
    if (Address.is_v6() && Address.to_v6().is_v4_mapped())
        Address = asio::ip::make_address_v4(asio::ip::v4_mapped, Address.to_v6());
    return Address.to_string(ec);
}

/// What the listener and every session share; lives until the I/O context is gone.
class CServerCore
{
public:
    tWebServerOptions m_Options;
    CStaticFiles m_Files;
    CWebEventQueue m_Events;
    std::atomic<size_t> m_uiConnections{0};
    std::atomic<uint16_t> m_usPort{0};
    // I/O thread only.
    uint64_t m_uiNextId = 1;
    std::unordered_map<uint64_t, std::weak_ptr<CWebSocketSession>> m_Sockets;
    // Declared last so that it goes first: destroying it destroys the sessions its
    // handlers still hold, and they reach back into the members above.
    asio::io_context m_Io{1};
    tcp::acceptor m_Acceptor{m_Io};
    asio::steady_timer m_AcceptBackoff{m_Io};
};

/// Counts a connection from its acceptance to its end.
class CConnectionSlot
{
public:
    explicit CConnectionSlot(CServerCore& Core) : m_Core(Core) { ++m_Core.m_uiConnections; }
    ~CConnectionSlot() { --m_Core.m_uiConnections; }
    CConnectionSlot(const CConnectionSlot&) = delete;
    CConnectionSlot& operator=(const CConnectionSlot&) = delete;

private:
    CServerCore& m_Core;
};

class CWebSocketSession : public std::enable_shared_from_this<CWebSocketSession>
{
public:
    CWebSocketSession(CServerCore& Core, tcp::socket&& Socket)
        : m_Core(Core), m_Slot(Core), m_strAddress(AddressText(Socket)), m_Socket(std::move(Socket))
    {
    }

    void Accept(http::request<http::empty_body>&& Request)
    {
        m_Request = std::move(Request);
        websocket::stream_base::timeout Timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        Timeouts.handshake_timeout = std::chrono::milliseconds(m_Core.m_Options.m_uiRequestTimeoutMs);
        // Live clients answer the pings; a vanished one is dropped at the idle time-out.
        Timeouts.keep_alive_pings = true;
        m_Socket.set_option(Timeouts);
        m_Socket.read_message_max(m_Core.m_Options.m_uiMaxMessageBytes);
        m_Socket.binary(true);
        m_Socket.async_accept(m_Request, [Self = shared_from_this()](error_code ec) { Self->OnAccepted(ec); });
    }

    void Send(std::string&& strMessage)
    {
        if (!m_bOpen || m_bClosing)
            return;
        if (m_uiQueuedBytes + strMessage.size() > m_Core.m_Options.m_uiMaxQueuedBytes)
        {
            // A client that does not read is not worth the memory.
            Abort();
            return;
        }
        m_uiQueuedBytes += strMessage.size();
        m_Queue.push_back(std::move(strMessage));
        if (m_Queue.size() == 1)
            WriteNext();
    }

    void Close()
    {
        if (!m_bOpen || m_bClosing)
            return;
        m_bClosing = true;
        if (m_Queue.empty())
            SendClose();
    }

    void Abort()
    {
        error_code ec;
        beast::get_lowest_layer(m_Socket).socket().close(ec);
    }

private:
    void OnAccepted(error_code ec)
    {
        if (ec)
            return;
        m_uiId = m_Core.m_uiNextId++;
        m_bOpen = true;
        m_Core.m_Sockets[m_uiId] = weak_from_this();
        m_Core.m_Events.Post(m_uiId, WEB_EVENT_OPEN, m_strAddress);
        Read();
    }

    void Read()
    {
        m_Socket.async_read(m_Buffer, [Self = shared_from_this()](error_code ec, size_t) { Self->OnRead(ec); });
    }

    void OnRead(error_code ec)
    {
        if (ec)
        {
            Closed();
            return;
        }
        m_Core.m_Events.Post(m_uiId, WEB_EVENT_MESSAGE, beast::buffers_to_string(m_Buffer.data()));
        m_Buffer.consume(m_Buffer.size());
        Read();
    }

    void WriteNext()
    {
        m_Socket.async_write(asio::buffer(m_Queue.front()),
                             [Self = shared_from_this()](error_code ec, size_t) { Self->OnWritten(ec); });
    }

    void OnWritten(error_code ec)
    {
        m_uiQueuedBytes -= m_Queue.front().size();
        m_Queue.pop_front();
        if (ec)
        {
            m_Queue.clear();
            m_uiQueuedBytes = 0;
            Abort();
            return;
        }
        if (!m_Queue.empty())
            WriteNext();
        else if (m_bClosing)
            SendClose();
    }

    void SendClose()
    {
        m_Socket.async_close(websocket::close_code::normal, [Self = shared_from_this()](error_code) {});
    }

    void Closed()
    {
        if (!m_bOpen)
            return;
        m_bOpen = false;
        m_Core.m_Sockets.erase(m_uiId);
        m_Core.m_Events.Post(m_uiId, WEB_EVENT_CLOSE);
    }

    CServerCore& m_Core;
    CConnectionSlot m_Slot;
    std::string m_strAddress;
    websocket::stream<beast::tcp_stream> m_Socket;
    http::request<http::empty_body> m_Request;
    beast::flat_buffer m_Buffer;
    std::deque<std::string> m_Queue;
    size_t m_uiQueuedBytes = 0;
    uint64_t m_uiId = 0;
    bool m_bOpen = false;
    bool m_bClosing = false;
};

class CHttpSession : public std::enable_shared_from_this<CHttpSession>
{
public:
    CHttpSession(CServerCore& Core, tcp::socket&& Socket)
        : m_Core(Core), m_Slot(Core), m_Socket(std::move(Socket)), m_Timer(Core.m_Io),
          m_Buffer(Core.m_Options.m_uiMaxHeadBytes)
    {
    }

    ~CHttpSession() { CloseFile(); }

    void Start()
    {
        error_code ec;
        m_Socket.set_option(tcp::no_delay(true), ec);
        // Non-blocking for the writes made here directly (they must never wait) and for sendfile.
        m_Socket.non_blocking(true, ec);
        m_Socket.native_non_blocking(true, ec);
        ReadRequest();
    }

private:
    // One deadline per connection: a request head must arrive, and a stalled answer
    // must move again, before it passes, or the connection is closed.
    void Arm(uint32_t uiMilliseconds)
    {
        m_Timer.expires_after(std::chrono::milliseconds(uiMilliseconds));
        m_Timer.async_wait(
            [Self = shared_from_this()](error_code ec)
            {
                // A deadline moved meanwhile may still deliver its old expiry: check the time.
                if (ec || Self->m_Timer.expiry() > asio::steady_timer::clock_type::now())
                    return;
                error_code Ignored;
                Self->m_Socket.close(Ignored);
            });
    }

    void ReadRequest()
    {
        m_Parser.emplace();
        m_Parser->header_limit(static_cast<uint32_t>(m_Core.m_Options.m_uiMaxHeadBytes));
        m_Parser->body_limit(0);
        Arm(m_Core.m_Options.m_uiRequestTimeoutMs);
        http::async_read(m_Socket, m_Buffer, *m_Parser,
                         [Self = shared_from_this()](error_code ec, size_t) { Self->OnRequest(ec); });
    }

    void OnRequest(error_code ec)
    {
        if (ec)
        {
            // Oversized heads and bodies, time-outs and plain hang-ups all end the same way.
            End();
            return;
        }
        http::request<http::empty_body>& Request = m_Parser->get();
        if (m_Core.m_Options.m_bWebSockets && websocket::is_upgrade(Request))
        {
            m_Timer.cancel();
            std::make_shared<CWebSocketSession>(m_Core, std::move(m_Socket))->Accept(m_Parser->release());
            return;
        }
        m_bKeepAlive = Request.keep_alive();
        Answer(Request);
    }

    void Answer(const http::request<http::empty_body>& Request)
    {
        const bool bHead = Request.method() == http::verb::head;
        if (!bHead && Request.method() != http::verb::get)
        {
            SendStatus(405, "Allow: GET, HEAD\r\n", bHead);
            return;
        }
        const std::string_view Target(Request.target().data(), Request.target().size());
        const std::string_view Path = Target.substr(0, Target.find('?'));
        if (Path.size() == 4 && strncasecmp(Path.data(), "/sig", 4) == 0)
        {
            m_bKeepAlive = false;
            m_strHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\nConnection: close\r\n\r\n";
            if (!bHead)
                m_strHead += WEB_SIGNATURE_TOKEN;
            WriteHead(false);
            return;
        }

        const int iStatus = m_Core.m_Files.Resolve(Target, m_File);
        if (iStatus != 200)
        {
            SendStatus(iStatus, "", bHead);
            return;
        }
        const std::string strTag = "ETag: " + m_File.m_strETag + "\r\n";
        auto NoneMatch = Request.find(http::field::if_none_match);
        if (NoneMatch != Request.end() &&
            CStaticFiles::MatchesETag(std::string_view(NoneMatch->value().data(), NoneMatch->value().size()),
                                      m_File.m_strETag))
        {
            CloseFile();
            StartHead(304, strTag);
            m_strHead += "\r\n";
            WriteHead(false);
            return;
        }

        uint64_t uiFirst = 0, uiLast = m_File.m_uiSize ? m_File.m_uiSize - 1 : 0;
        eRangeRequest eRange = RANGE_NONE;
        auto Range = Request.find(http::field::range);
        auto IfRange = Request.find(http::field::if_range);
        // A range of an older copy must not be spliced onto this one: If-Range names the copy.
        if (Range != Request.end() &&
            (IfRange == Request.end() ||
             std::string_view(IfRange->value().data(), IfRange->value().size()) == m_File.m_strETag))
            eRange = CStaticFiles::ParseRange(std::string_view(Range->value().data(), Range->value().size()),
                                              m_File.m_uiSize, uiFirst, uiLast);
        if (eRange == RANGE_UNSATISFIABLE)
        {
            const uint64_t uiSize = m_File.m_uiSize;
            CloseFile();
            SendStatus(416, "Content-Range: bytes */" + std::to_string(uiSize) + "\r\n", bHead);
            return;
        }

        const uint64_t uiLength = m_File.m_uiSize ? uiLast - uiFirst + 1 : 0;
        std::string strHeaders = strTag + "Accept-Ranges: bytes\r\nContent-Type: " + m_File.m_szMimeType +
                                 "\r\nContent-Length: " + std::to_string(uiLength) + "\r\n";
        if (eRange == RANGE_SATISFIABLE)
            strHeaders += "Content-Range: bytes " + std::to_string(uiFirst) + "-" + std::to_string(uiLast) + "/" +
                          std::to_string(m_File.m_uiSize) + "\r\n";
        StartHead(eRange == RANGE_SATISFIABLE ? 206 : 200, strHeaders);
        m_strHead += "\r\n";
        m_uiOffset = uiFirst;
        m_uiEnd = uiFirst + uiLength;
        if (bHead || uiLength == 0)
        {
            CloseFile();
            WriteHead(false);
            return;
        }
        if (uiLength <= INLINE_FILE_BYTES && AppendFile())
        {
            CloseFile();
            WriteHead(false);
            return;
        }
        // Corked, the head and the file leave in full segments rather than in whatever pieces
        // each sendfile call manages; the cork comes off (and the rest goes) when the file is out.
        Cork(true);
        WriteHead(true);
    }

    void StartHead(int iStatus, const std::string& strHeaders)
    {
        m_strHead = "HTTP/1.1 " + std::to_string(iStatus) + " " + StatusText(iStatus) + "\r\n" + strHeaders +
                    (m_bKeepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n");
    }

    void SendStatus(int iStatus, const std::string& strHeaders, bool bHead)
    {
        const std::string strBody = std::to_string(iStatus) + " " + StatusText(iStatus) + "\n";
        StartHead(iStatus, strHeaders + "Content-Type: text/plain\r\nContent-Length: " +
                               std::to_string(strBody.size()) + "\r\n");
        m_strHead += "\r\n";
        if (!bHead)
            m_strHead += strBody;
        WriteHead(false);
    }

    /// Reads a small file's range into the head buffer; false leaves it to sendfile.
    bool AppendFile()
    {
        const size_t uiHead = m_strHead.size();
        const size_t uiLength = static_cast<size_t>(m_uiEnd - m_uiOffset);
        m_strHead.resize(uiHead + uiLength);
        size_t uiDone = 0;
        while (uiDone < uiLength)
        {
            const ssize_t iRead = pread(m_File.m_iFile, m_strHead.data() + uiHead + uiDone, uiLength - uiDone,
                                        static_cast<off_t>(m_uiOffset + uiDone));
            if (iRead < 0 && errno == EINTR)
                continue;
            if (iRead <= 0)
            {
                m_strHead.resize(uiHead);
                return false;
            }
            uiDone += static_cast<size_t>(iRead);
        }
        return true;
    }

    void WriteHead(bool bFileFollows)
    {
        // Most answers fit the socket's buffer at once: written here, they need neither a
        // deadline nor a trip through the I/O queue. Only a remainder waits for the client.
        error_code ec;
        const size_t uiWritten = m_Socket.write_some(asio::buffer(m_strHead), ec);
        if (ec && ec != asio::error::would_block)
        {
            End();
            return;
        }
        if (uiWritten == m_strHead.size())
        {
            HeadWritten(bFileFollows);
            return;
        }
        Arm(m_Core.m_Options.m_uiSendTimeoutMs);
        asio::async_write(m_Socket, asio::buffer(m_strHead.data() + uiWritten, m_strHead.size() - uiWritten),
                          [Self = shared_from_this(), bFileFollows](error_code Error, size_t)
                          {
                              if (Error)
                                  Self->End();
                              else
                                  Self->HeadWritten(bFileFollows);
                          });
    }

    void HeadWritten(bool bFileFollows)
    {
        if (bFileFollows)
            SendFile();
        else
            Finish();
    }

    void SendFile()
    {
        while (m_uiOffset < m_uiEnd)
        {
            off_t iOffset = static_cast<off_t>(m_uiOffset);
            const size_t uiChunk = static_cast<size_t>(std::min<uint64_t>(m_uiEnd - m_uiOffset, SENDFILE_CHUNK));
            const ssize_t iSent = sendfile(m_Socket.native_handle(), m_File.m_iFile, &iOffset, uiChunk);
            if (iSent > 0)
            {
                m_uiOffset = static_cast<uint64_t>(iOffset);
                continue;
            }
            if (iSent < 0 && errno == EINTR)
                continue;
            if (iSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                // A large file waits for the client dozens of times: moving the deadline each
                // time would cost more than the wait. It moves once it is half used up.
                const auto Now = asio::steady_timer::clock_type::now();
                if (m_Timer.expiry() - Now < std::chrono::milliseconds(m_Core.m_Options.m_uiSendTimeoutMs / 2))
                    Arm(m_Core.m_Options.m_uiSendTimeoutMs);
                m_Socket.async_wait(tcp::socket::wait_write,
                                    [Self = shared_from_this()](error_code ec)
                                    {
                                        if (ec)
                                            Self->End();
                                        else
                                            Self->SendFile();
                                    });
                return;
            }
            // An error, or the file shrank under us: the length promised cannot be kept.
            End();
            return;
        }
        Cork(false);
        Finish();
    }

    void Cork(bool bCorked)
    {
        const int iCork = bCorked ? 1 : 0;
        setsockopt(m_Socket.native_handle(), IPPROTO_TCP, TCP_CORK, &iCork, sizeof(iCork));
    }

    void Finish()
    {
        CloseFile();
        if (m_bKeepAlive)
        {
            ReadRequest();
            return;
        }
        error_code ec;
        m_Socket.shutdown(tcp::socket::shutdown_send, ec);
        End();
    }

    void End()
    {
        CloseFile();
        m_Timer.cancel();
        error_code ec;
        m_Socket.close(ec);
    }

    void CloseFile()
    {
        if (m_File.m_iFile >= 0)
            close(m_File.m_iFile);
        m_File.m_iFile = -1;
    }

    CServerCore& m_Core;
    CConnectionSlot m_Slot;
    tcp::socket m_Socket;
    asio::steady_timer m_Timer;
    beast::flat_buffer m_Buffer;
    std::optional<http::request_parser<http::empty_body>> m_Parser;
    bool m_bKeepAlive = false;
    std::string m_strHead;
    tStaticFile m_File;
    uint64_t m_uiOffset = 0;
    uint64_t m_uiEnd = 0;
};

void Accept(CServerCore& Core)
{
    Core.m_Acceptor.async_accept(
        [&Core](error_code ec, tcp::socket Socket)
        {
            if (ec == asio::error::operation_aborted || !Core.m_Acceptor.is_open())
                return;
            if (ec)
            {
                // Out of descriptors: pause rather than spin on the same failure.
                Core.m_AcceptBackoff.expires_after(ACCEPT_BACKOFF);
                Core.m_AcceptBackoff.async_wait(
                    [&Core](error_code Error)
                    {
                        if (!Error)
                            Accept(Core);
                    });
                return;
            }
            if (Core.m_uiConnections.load() >= Core.m_Options.m_uiMaxConnections)
            {
                error_code Ignored;
                Socket.close(Ignored);
            }
            else
                std::make_shared<CHttpSession>(Core, std::move(Socket))->Start();
            Accept(Core);
        });
}

bool Listen(CServerCore& Core)
{
    const tWebServerOptions& Options = Core.m_Options;
    error_code ec;
    tcp::endpoint Endpoint;
    if (Options.m_strBindAddress.empty())
        Endpoint = tcp::endpoint(tcp::v6(), Options.m_usPort);
    else
    {
        asio::ip::address Address = asio::ip::make_address(Options.m_strBindAddress, ec);
        if (ec)
            return SetError("Invalid bind address %s", Options.m_strBindAddress.c_str());
        Endpoint = tcp::endpoint(Address, Options.m_usPort);
    }
    tcp::acceptor& Acceptor = Core.m_Acceptor;
    Acceptor.open(Endpoint.protocol(), ec);
    if (ec && Options.m_strBindAddress.empty())
    {
        // No IPv6 on this host: every IPv4 interface instead.
        Endpoint = tcp::endpoint(tcp::v4(), Options.m_usPort);
        Acceptor.open(Endpoint.protocol(), ec);
    }
    if (!ec && Endpoint.address().is_v6())
        Acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec)
        Acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        Acceptor.bind(Endpoint, ec);
    if (!ec)
        Acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
    {
        error_code Ignored;
        Acceptor.close(Ignored);
        return SetError("Cannot listen on port %hu: %s", Options.m_usPort, ec.message().c_str());
    }
    Core.m_usPort = Acceptor.local_endpoint(ec).port();
    return true;
}

} // namespace

class CWebServer::CImpl : public CServerCore
{
public:
    std::unique_ptr<CThreadCB> m_pThread;
};

CWebServer::CWebServer() = default;

CWebServer::~CWebServer()
{
    Stop();
}

bool CWebServer::Start(const tWebServerOptions& Options)
{
    if (m_pImpl)
        return SetError("The web server is already running");
    auto pImpl = std::make_unique<CImpl>();
    pImpl->m_Options = Options;
    if (!Options.m_strDocumentRoot.empty() && !pImpl->m_Files.Open(Options.m_strDocumentRoot))
        return false;
    if (!Listen(*pImpl))
        return false;
    Accept(*pImpl);
    pImpl->m_pThread = std::make_unique<CThreadCB>(
        Options.m_strThreadName.c_str(),
        [](CThreadCB*, void* pUser)
        {
            // sendfile cannot be told not to raise SIGPIPE when a client hangs up mid-answer, and
            // the signal would end the process. Blocked on this thread, it stays pending here and
            // the call fails with EPIPE instead.
            sigset_t Signals;
            sigemptyset(&Signals);
            sigaddset(&Signals, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &Signals, nullptr);
            auto* pCore = static_cast<CImpl*>(pUser);
            auto Work = asio::make_work_guard(pCore->m_Io);
            error_code ec;
            pCore->m_Io.run(ec);
            return 0;
        },
        pImpl.get());
    if (!pImpl->m_pThread->Start())
        return SetError("Cannot start the thread %s", Options.m_strThreadName.c_str());
    m_pImpl = std::move(pImpl);
    return true;
}

void CWebServer::Stop()
{
    if (!m_pImpl)
        return;
    m_pImpl->m_Io.stop();
    m_pImpl->m_pThread->Join();
    m_pImpl->m_Events.Clear();
    // The context goes first (see CServerCore) and takes every session with it.
    m_pImpl.reset();
}

uint16_t CWebServer::GetPort() const
{
    return m_pImpl ? m_pImpl->m_usPort.load() : 0;
}

size_t CWebServer::GetConnectionCount() const
{
    return m_pImpl ? m_pImpl->m_uiConnections.load() : 0;
}

void CWebServer::Poll(IWebEventHandler& Handler)
{
    if (m_pImpl)
        m_pImpl->m_Events.Deliver(Handler);
}

bool CWebServer::Send(uint64_t uiConnection, const void* pData, size_t uiLength)
{
    if (!m_pImpl)
        return false;
    CImpl* pCore = m_pImpl.get();
    asio::post(pCore->m_Io,
               [pCore, uiConnection, strMessage = std::string(static_cast<const char*>(pData), uiLength)]() mutable
               {
                   auto it = pCore->m_Sockets.find(uiConnection);
                   if (it == pCore->m_Sockets.end())
                       return;
                   if (auto pSession = it->second.lock())
                       pSession->Send(std::move(strMessage));
               });
    return true;
}

bool CWebServer::SendToAll(const void* pData, size_t uiLength)
{
    if (!m_pImpl)
        return false;
    CImpl* pCore = m_pImpl.get();
    asio::post(pCore->m_Io,
               [pCore, strMessage = std::string(static_cast<const char*>(pData), uiLength)]()
               {
                   for (auto& Entry : pCore->m_Sockets)
                   {
                       if (auto pSession = Entry.second.lock())
                           pSession->Send(std::string(strMessage));
                   }
               });
    return true;
}

void CWebServer::Close(uint64_t uiConnection)
{
    if (!m_pImpl)
        return;
    CImpl* pCore = m_pImpl.get();
    asio::post(pCore->m_Io,
               [pCore, uiConnection]()
               {
                   auto it = pCore->m_Sockets.find(uiConnection);
                   if (it != pCore->m_Sockets.end())
                       if (auto pSession = it->second.lock())
                           pSession->Close();
               });
}

} // namespace Lumen3D
