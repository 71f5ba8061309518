// The HTTP request manager with real transfers on loopback: completion once per
// request and only from Process, the size and time limits, a write that
// aborts, the slot capacity, and cancellation that silences a request.
#include "Engine/Core/Context.h"
#include "Multiplayer/HTTPMgr.h"
#include "Network/WebServer.h"
#include "Support/TempDirectory.h"

#include <arpa/inet.h>
#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{
// Collects what one request's callbacks reported; the -1 defaults stay only if OnCompleted never
// ran, and the completion counter lets a test prove the callback fired exactly once rather than
// just at least once.
struct tOutcome
{
    std::string m_strBody;
    int m_iCompletions = 0;
    int m_iResult = -1;
    long m_lStatus = -1;
};

// Records into a tOutcome held by reference, so the test's tOutcome must outlive the request that
// the manager takes ownership of.
class CRecordingRequest : public CHTTPRequest
{
public:
    explicit CRecordingRequest(tOutcome& Outcome, size_t uiAnswer = SIZE_MAX) : m_Outcome(Outcome), m_uiAnswer(uiAnswer)
    {
    }
    size_t Write(const void* pData, size_t uiSize) override
    {
        // Every chunk is appended before the answer is chosen, so the body is kept even when the
        // answer aborts the transfer; the "write that answers 0" case expects all 20 bytes
        // together with CURLE_WRITE_ERROR.
        m_Outcome.m_strBody.append(static_cast<const char*>(pData), uiSize);
        // SIZE_MAX means "accept the whole chunk"; any other value is returned as is, and libcurl
        // treats an answer different from the chunk size as a write error.
        return m_uiAnswer == SIZE_MAX ? uiSize : m_uiAnswer;
    }
    void OnCompleted(int iResult, long lResponseCode) override
    {
        // Counted rather than set, so a second completion for the same request would show up as 2.
        ++m_Outcome.m_iCompletions;
        m_Outcome.m_iResult = iResult;
        m_Outcome.m_lStatus = lResponseCode;
    }

private:
    tOutcome& m_Outcome;
    size_t m_uiAnswer;
};

/// A TCP port that accepts connections and never answers.
class CSilentListener
{
public:
    // Binds loopback with port 0 so the system picks a free port, then getsockname reads back the
    // chosen port. Nothing ever accepts or answers, so a client connects and then waits until its
    // own timeout.
    CSilentListener()
    {
        m_iSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        listen(m_iSocket, 16);
        socklen_t uiLength = sizeof(Address);
        getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&Address), &uiLength);
        m_usPort = ntohs(Address.sin_port);
    }
    ~CSilentListener() { close(m_iSocket); }
    std::string URL() const { return "http://127.0.0.1:" + std::to_string(m_usPort) + "/"; }

private:
    int m_iSocket;
    uint16_t m_usPort;
};

class HTTPMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        curl_global_init(CURL_GLOBAL_ALL);
        m_Dir.WriteFile("htdocs/twenty.txt", "0123456789abcdefghij");
        tWebServerOptions Options;
        Options.m_strBindAddress = "127.0.0.1";
        Options.m_strDocumentRoot = (m_Dir.Path() / "htdocs").string();
        ASSERT_TRUE(m_Server.Start(Options));
    }

    // Uses the port the server reports after Start, so every URL targets this fixture's server.
    std::string URL(const std::string& strPath) const
    {
        return "http://127.0.0.1:" + std::to_string(m_Server.GetPort()) + strPath;
    }

    /// Processes frames until nothing is in flight (or 10 s passed).
    void RunUntilIdle()
    {
        // The deadline keeps a transfer that never ends from hanging the test; it then fails on
        // the completion count instead. The 2 ms sleep between Process calls gives the network
        // time to make progress.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Manager.GetInFlight() > 0 && std::chrono::steady_clock::now() < Deadline)
        {
            m_Manager.Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Zero for the size and time limits is what the "whole file" case passes and still gets all 20
    // bytes, so the cases rely on 0 meaning no limit.
    bool Start(tOutcome& Outcome, const std::string& strURL, size_t uiAnswer = SIZE_MAX, uint64_t uiMaxBytes = 0,
               uint32_t uiTimeoutMs = 0)
    {
        tHTTPRequestOptions Options;
        Options.m_strURL = strURL;
        Options.m_uiMaxBytes = uiMaxBytes;
        Options.m_uiTimeoutMs = uiTimeoutMs;
        return m_Manager.Start(std::make_unique<CRecordingRequest>(Outcome, uiAnswer), Options);
    }

    CTempDirectory m_Dir;
    CWebServer m_Server;
    Context m_Context;
    // Declared after m_Context so the context exists when the manager is built, and destroyed
    // first, before the server and the directory it transfers from.
    CHTTPMgr m_Manager{&m_Context};
};
} // namespace

TEST_F(HTTPMgrTest, TransfersEndOnceWithTheirResultAndOnlyInProcess)
{
    // Lives for the whole loop so the timeout case has a port that accepts and stays silent.
    CSilentListener Silent;
    struct tCase
    {
        const char* m_szName;
        std::string m_strURL;
        size_t m_uiAnswer;
        uint64_t m_uiMaxBytes;
        uint32_t m_uiTimeoutMs;
        int m_iResult;
        long m_lStatus;
        std::string m_strBody;
    };
    const tCase Cases[] = {
        {"a whole file", URL("/twenty.txt"), SIZE_MAX, 0, 0, CURLE_OK, 200, "0123456789abcdefghij"},
        {"a missing file", URL("/none"), SIZE_MAX, 0, 0, CURLE_OK, 404, "404 Not Found\n"},
        {"a write that answers 0", URL("/twenty.txt"), 0, 0, 0, CURLE_WRITE_ERROR, 200, "0123456789abcdefghij"},
        {"more than the size limit", URL("/twenty.txt"), SIZE_MAX, 10, 0, CURLE_FILESIZE_EXCEEDED, 200, ""},
        {"a server that never answers", Silent.URL(), SIZE_MAX, 0, 300, CURLE_OPERATION_TIMEDOUT, 0, ""},
        {"a local file", "file:///etc/hostname", SIZE_MAX, 0, 0, CURLE_UNSUPPORTED_PROTOCOL, 0, ""},
    };
    for (const tCase& Case : Cases)
    {
        tOutcome Outcome;
        ASSERT_TRUE(Start(Outcome, Case.m_strURL, Case.m_uiAnswer, Case.m_uiMaxBytes, Case.m_uiTimeoutMs));
        EXPECT_EQ(Outcome.m_iCompletions, 0) << Case.m_szName; // never from inside Start
        // Completion must come from Process: zero calls before this point, exactly one after.
        RunUntilIdle();
        EXPECT_EQ(Outcome.m_iCompletions, 1) << Case.m_szName;
        EXPECT_EQ(Outcome.m_iResult, Case.m_iResult) << Case.m_szName;
        EXPECT_EQ(Outcome.m_lStatus, Case.m_lStatus) << Case.m_szName;
        EXPECT_EQ(Outcome.m_strBody, Case.m_strBody) << Case.m_szName;
    }
}

TEST_F(HTTPMgrTest, EverySlotBusyRefusesUntilOneIsFreeAndCancelledRequestsHearNothing)
{
    // Transfers make no connection before Process: the slots fill without any traffic.
    std::vector<tOutcome> Outcomes(CHTTPMgr::CAPACITY + 1);
    // Only the addresses of these two ints matter; they act as owner tags. Slot 0 is tagged A and
    // every other slot B.
    int iOwnerA = 0, iOwnerB = 0;
    for (size_t i = 0; i < CHTTPMgr::CAPACITY; ++i)
    {
        auto pRequest = std::make_unique<CRecordingRequest>(Outcomes[i]);
        pRequest->m_pOwner = i == 0 ? static_cast<void*>(&iOwnerA) : static_cast<void*>(&iOwnerB);
        tHTTPRequestOptions Options;
        Options.m_strURL = URL("/twenty.txt");
        ASSERT_TRUE(m_Manager.Start(std::move(pRequest), Options)) << i;
    }
    tOutcome& Extra = Outcomes[CHTTPMgr::CAPACITY];
    // With all CAPACITY slots busy, Start refuses and the request is not queued.
    EXPECT_FALSE(Start(Extra, URL("/twenty.txt")));
    // Cancel returns how many requests it removed: one for A, CAPACITY - 1 for B. The Extra
    // request, started through the helper without an owner, survives B's cancellation.
    EXPECT_EQ(m_Manager.Cancel(&iOwnerA), 1u);
    EXPECT_TRUE(Start(Extra, URL("/twenty.txt")));
    EXPECT_EQ(m_Manager.Cancel(&iOwnerB), CHTTPMgr::CAPACITY - 1);
    RunUntilIdle();
    EXPECT_EQ(Extra.m_iCompletions, 1);
    EXPECT_EQ(Extra.m_strBody, "0123456789abcdefghij");
    // RunUntilIdle ran, yet no cancelled request was ever told it completed.
    for (size_t i = 0; i < CHTTPMgr::CAPACITY; ++i)
        EXPECT_EQ(Outcomes[i].m_iCompletions, 0) << i;
}
