// Scripts' httpGet in the real server against a local HTTPS server with a
// self-signed certificate (made by the test with OpenSSL): refused by default,
// fetched when the script turns the check off for that request, posts carry
// their body, and a stopped resource's transfer never calls back into it.
#include "Support/ServerProcess.h"
#include "Support/TempDirectory.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace LumenTest;

namespace
{
/// A one-thread HTTPS server on loopback that answers every request with its method and body,
/// or, when told to stall, accepts and never answers.
class CTestHttpsServer
{
public:
    // Sets up the whole server before its thread starts: a fresh key and one-hour self-signed
    // certificate in the TLS context, then a loopback listener on a kernel-chosen port, and last
    // the thread, because Run reads m_pContext and m_iListener.
    explicit CTestHttpsServer(bool bStall = false) : m_bStall(bStall)
    {
        m_pContext = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* pKey = EVP_EC_gen("P-256");
        X509* pCertificate = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(pCertificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(pCertificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(pCertificate), 3600);
        X509_set_pubkey(pCertificate, pKey);
        X509_NAME* pName = X509_get_subject_name(pCertificate);
        X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // The issuer is its own subject, so the certificate is self-signed and a verifying client
        // cannot chain it to a trusted root; the "default" fetches depend on that refusal.
        X509_set_issuer_name(pCertificate, pName);
        X509_sign(pCertificate, pKey, EVP_sha256());
        SSL_CTX_use_certificate(m_pContext, pCertificate);
        SSL_CTX_use_PrivateKey(m_pContext, pKey);
        // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so the
        // local ones can be freed here.
        X509_free(pCertificate);
        EVP_PKEY_free(pKey);

        m_iListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero from the value-initialised Address, so the kernel picks a free
        // port, which getsockname then reads back into m_usPort.
        bind(m_iListener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        listen(m_iListener, 16);
        socklen_t uiLength = sizeof(Address);
        getsockname(m_iListener, reinterpret_cast<sockaddr*>(&Address), &uiLength);
        m_usPort = ntohs(Address.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~CTestHttpsServer()
    {
        // Run rechecks m_bStop at least every 50 ms while polling and every 20 ms while stalling,
        // so the join ends soon after this; the listener and context are freed only after that,
        // because the thread uses both.
        m_bStop = true;
        m_Thread.join();
        close(m_iListener);
        SSL_CTX_free(m_pContext);
    }

    std::string URL() const { return "https://127.0.0.1:" + std::to_string(m_usPort) + "/"; }
    // Counts accepted connections; the stop test polls it to be sure the stalled transfer has
    // reached this server before stopping the resource.
    std::atomic<int> m_iAccepted{0};

private:
    void Run()
    {
        while (!m_bStop)
        {
            pollfd Fd{m_iListener, POLLIN, 0};
            // The short poll timeout keeps the loop from blocking in accept, so a stop request is
            // seen even when no client ever connects.
            if (poll(&Fd, 1, 50) <= 0)
                continue;
            const int iClient = accept(m_iListener, nullptr, nullptr);
            if (iClient < 0)
                continue;
            ++m_iAccepted;
            if (m_bStall)
            {
                // Holds the connection, unanswered, until the test ends.
                while (!m_bStop)
                    usleep(20000);
                close(iClient);
                continue;
            }
            // Without a receive timeout, a client that connects but never sends a whole request
            // would block SSL_read, and with it the thread and the destructor's join; after five
            // seconds the read fails and Answer returns.
            timeval Timeout{5, 0};
            setsockopt(iClient, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
            SSL* pSSL = SSL_new(m_pContext);
            SSL_set_fd(pSSL, iClient);
            if (SSL_accept(pSSL) == 1)
                Answer(pSSL);
            SSL_free(pSSL);
            close(iClient);
        }
    }

    // Reads one request, headers plus Content-Length body, and answers 200 with "METHOD:body",
    // e.g. a POST of "posted body" gets "POST:posted body" and a GET with no body gets "GET:".
    static void Answer(SSL* pSSL)
    {
        std::string strRequest;
        char szBuffer[4096];
        size_t uiHeadEnd = std::string::npos;
        size_t uiWanted = 0;
        for (;;)
        {
            // The head end is looked for only until found; uiWanted is then the full request size,
            // e.g. head end at 100 and Content-Length 11 gives 100 + 4 + 11 = 115 bytes. A
            // Content-Length match after the head belongs to the body and is ignored.
            if (uiHeadEnd == std::string::npos && (uiHeadEnd = strRequest.find("\r\n\r\n")) != std::string::npos)
            {
                const size_t uiLength = strRequest.find("Content-Length: ");
                uiWanted =
                    uiHeadEnd + 4 +
                    (uiLength != std::string::npos && uiLength < uiHeadEnd ? atoi(strRequest.c_str() + uiLength + 16)
                                                                           : 0);
            }
            if (uiHeadEnd != std::string::npos && strRequest.size() >= uiWanted)
                break;
            const int iRead = SSL_read(pSSL, szBuffer, sizeof(szBuffer));
            // A failed read or a closed connection ends the exchange unanswered; Run still frees
            // the SSL object and closes the socket.
            if (iRead <= 0)
                return;
            strRequest.append(szBuffer, static_cast<size_t>(iRead));
        }
        // The method is the request line's first token; the body starts just past the blank line.
        const std::string strBody = strRequest.substr(0, strRequest.find(' ')) + ":" + strRequest.substr(uiHeadEnd + 4);
        // The explicit length and Connection: close let the client know where the response ends.
        const std::string strResponse = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(strBody.size()) +
                                        "\r\nConnection: close\r\n\r\n" + strBody;
        SSL_write(pSSL, strResponse.data(), static_cast<int>(strResponse.size()));
        SSL_shutdown(pSSL);
    }

    bool m_bStall;
    SSL_CTX* m_pContext = nullptr;
    int m_iListener = -1;
    uint16_t m_usPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// "fetch URL MODE BODY": MODE "insecure" turns the certificate check off for that request only.
const char* FETCH_SCRIPT = R"(
addCommandHandler("fetch", function(command, parameters)
    local url, mode, post = parameters:match("^(%S+) (%S+) ?(.*)$")
    local body = ""
    local started = httpGet(url, post or "", function(data) body = body .. data end,
        function(result, status) print("fetched " .. mode .. " " .. result .. " " .. status .. " [" .. body .. "]") end,
        mode ~= "insecure")
    print("started " .. mode .. " " .. tostring(started))
end)
)";

// Lays out a temporary server install whose single resource runs FETCH_SCRIPT, and starts it on
// port 0. m_Dir is declared first, so it is destroyed after m_pProcess.
class CFetchServer
{
public:
    CFetchServer()
    {
        std::filesystem::copy_file(SERVER_BINARY, m_Dir.Path() / "server");
        m_Dir.WriteFile("resources/fetch/meta.xml",
                        "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Dir.WriteFile("resources/fetch/main.lua", FETCH_SCRIPT);
        m_Dir.WriteFile("server.xml", "<config><serverquery>false</serverquery><httpserver>false</httpserver>"
                                      "<resources><resource src=\"fetch\"/></resources></config>");
        m_pProcess = std::make_unique<CServerProcess>((m_Dir.Path() / "server").string(), m_Dir.Path(),
                                                      std::vector<std::string>{"-port", "0"});
    }
    CTempDirectory m_Dir;
    std::unique_ptr<CServerProcess> m_pProcess;
};
} // namespace

TEST(HttpGetEndToEnd, CertificatesAreCheckedUnlessTheScriptTurnsThatOffForOneRequest)
{
    // Declared before Server, so the server process is destroyed first and the HTTPS server
    // outlives every transfer the process makes.
    CTestHttpsServer Https;
    CFetchServer Server;
    CServerProcess& Process = *Server.m_pProcess;
    // The fetch command exists only once the resource's script has run, so nothing is sent before
    // the load message.
    ASSERT_TRUE(Process.WaitFor("1/1 Resources loaded")) << Process.Output();

    // CURLE_PEER_FAILED_VERIFICATION (60), no HTTP status, nothing received.
    Process.Send("fetch " + Https.URL() + " default\n");
    ASSERT_TRUE(Process.WaitFor("started default true")) << Process.Output();
    ASSERT_TRUE(Process.WaitFor("fetched default 60 0 []")) << Process.Output();

    Process.Send("fetch " + Https.URL() + " insecure\n");
    // The empty post string gives a GET, echoed back as "GET:" with result 0 and status 200.
    ASSERT_TRUE(Process.WaitFor("fetched insecure 0 200 [GET:]")) << Process.Output();
    // The opt-out was for that request alone.
    Process.Send("fetch " + Https.URL() + " again\n");
    ASSERT_TRUE(Process.WaitFor("fetched again 60 0 []")) << Process.Output();

    // The script's pattern takes everything after the mode as the post body, so "posted body" is
    // sent as a POST.
    Process.Send("fetch " + Https.URL() + " insecure posted body\n");
    ASSERT_TRUE(Process.WaitFor("fetched insecure 0 200 [POST:posted body]")) << Process.Output();

    // Other protocols are refused (CURLE_UNSUPPORTED_PROTOCOL).
    Process.Send("fetch file:///etc/passwd local\n");
    ASSERT_TRUE(Process.WaitFor("fetched local 1 0 []")) << Process.Output();
    Process.Send("quit\n");
    EXPECT_EQ(Process.WaitForExit(), 0);
}

TEST(HttpGetEndToEnd, AStoppedResourcesTransferNeverCallsBack)
{
    // The stalling server accepts and never answers, so the transfer is still in flight when the
    // resource stops.
    CTestHttpsServer Stalling(true);
    CFetchServer Server;
    CServerProcess& Process = *Server.m_pProcess;
    ASSERT_TRUE(Process.WaitFor("1/1 Resources loaded")) << Process.Output();
    Process.Send("fetch " + Stalling.URL() + " insecure\n");
    ASSERT_TRUE(Process.WaitFor("started insecure true")) << Process.Output();
    // Waits up to 200 × 10 ms, i.e. two seconds, for the connection to arrive, and then goes on
    // either way.
    for (int i = 0; i < 200 && Stalling.m_iAccepted == 0; ++i)
        usleep(10000);
    Process.Send("stop fetch\n");
    ASSERT_TRUE(Process.WaitFor("Stopped resource fetch")) << Process.Output();
    // The server goes on; the transfer's end never reaches the dead script.
    Process.Send("start fetch\n");
    ASSERT_TRUE(Process.WaitFor("Started resource fetch")) << Process.Output();
    Process.Send("quit\n");
    EXPECT_EQ(Process.WaitForExit(), 0);
    // No "fetched" line at all means no completion callback ran, neither into the stopped script
    // nor into the restarted one.
    EXPECT_EQ(Process.Output().find("fetched"), std::string::npos);
}
