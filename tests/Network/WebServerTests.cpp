// The embedded HTTP server over real loopback sockets: every form of a path that
// would leave the document root, files with ranges and entity tags, "/sig", and
// the limits that keep slow or numerous clients from holding the service.
#include "Network/WebServer.h"
#include "Support/RawHttp.h"
#include "Support/TempDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{
// Contents of a file beside the document root; every traversal answer is searched for this text,
// so a leak shows even under an innocent status.
const std::string SECRET = "the operator's password file";
// Twenty bytes whose value names its offset, so a range answer such as "2345" shows which offsets
// were sent.
const std::string PUBLIC = "0123456789abcdefghij";

class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The secret sits beside the root, where ".." would lead.
        m_Dir.WriteFile("secret.txt", SECRET);
        m_Dir.WriteFile("htdocs/public.txt", PUBLIC);
        m_Dir.WriteFile("htdocs/files/inner.txt", "inner");
        m_Dir.WriteFile("htdocs/.hidden", "hidden");
        // A directory link back to the temp directory, so "link-out/secret.txt" reaches the
        // outside file through the root.
        std::filesystem::create_directory_symlink(m_Dir.Path(), m_Dir.Path() / "htdocs/link-out");
        // A file link inside the root whose target lies outside it.
        std::filesystem::create_symlink(m_Dir.Path() / "secret.txt", m_Dir.Path() / "htdocs/escape.txt");
        // A relative link that stays inside the root; the table expects it to be served with 200.
        std::filesystem::create_symlink("public.txt", m_Dir.Path() / "htdocs/inside.txt");
    }

    // Root and bind address are set here after the caller's options, so a test can change limits
    // but never where files come from or which address is bound.
    bool Start(tWebServerOptions Options = {})
    {
        Options.m_strDocumentRoot = (m_Dir.Path() / "htdocs").string();
        Options.m_strBindAddress = "127.0.0.1";
        return m_Server.Start(Options);
    }

    uint16_t Port() const { return m_Server.GetPort(); }

    CTempDirectory m_Dir;
    CWebServer m_Server;
};
} // namespace

TEST_F(WebServerTest, NoTargetReadsAFileOutsideTheRoot)
{
    ASSERT_TRUE(Start());
    struct tCase
    {
        const char* m_szTarget;
        int m_iStatus;
    };
    // Every spelling of ".." (plain, percent-escaped in either case, split around an escaped
    // slash, with backslashes) gets 403; a double escape is decoded once into a literal name and
    // gets 404; NUL and bad escapes get 400.
    const tCase Cases[] = {
        {"/../secret.txt", 403},
        {"/files/../../secret.txt", 403},
        {"/%2e%2e/secret.txt", 403},
        {"/%2E%2e/secret.txt", 403},
        {"/.%2e/secret.txt", 403},
        {"/files/..%2fsecret.txt", 403},
        {"/files/%2e%2e%2f%2e%2e%2fsecret.txt", 403},
        {"/files/%2F..%2Fsecret.txt", 403},
        {"/..\\secret.txt", 403},
        {"/files\\..\\..\\secret.txt", 403},
        {"/files/..%5c..%5csecret.txt", 403},
        {"/%252e%252e/secret.txt", 404}, // decoded once: a name "%2e%2e", which does not exist
        {"/public.txt%00", 400},
        {"/%00/../secret.txt", 400},
        {"/%zz", 400},
        {"/%2", 400},
        {"http://localhost/../secret.txt", 400},
        {"//secret.txt", 404},
        {"/link-out/secret.txt", 403},
        {"/escape.txt", 403},
        {"/.hidden", 403},
        {"/", 403},
        {"/files", 403},
        {"/files/", 403},
        {"/missing.txt", 404},
        {"/files/inner.txt/..", 403},
        {"/inside.txt", 200},
        {"/files//inner.txt", 200},
        {"/public.txt?../../secret.txt", 200},
    };
    // The query after "?" is not part of the path, which is why the last case still answers 200.
    for (const tCase& Case : Cases)
    {
        // Each case opens a new connection of its own.
        tHttpResponse Response = HttpExchange(Port(), HttpGet(Case.m_szTarget));
        EXPECT_EQ(Response.m_iStatus, Case.m_iStatus) << Case.m_szTarget << "\n" << Response.m_strRaw;
        EXPECT_EQ(Response.m_strRaw.find(SECRET), std::string::npos) << Case.m_szTarget;
    }
    // The same with the NUL byte itself rather than its escape.
    tHttpResponse Response = HttpExchange(Port(), HttpGet(std::string("/public.txt\0/../secret.txt", 26)));
    // The length 26 keeps the raw NUL inside the request line; any answer but 200 passes, as long
    // as the outside file's contents never appear.
    EXPECT_NE(Response.m_iStatus, 200);
    EXPECT_EQ(Response.m_strRaw.find(SECRET), std::string::npos);
}

TEST_F(WebServerTest, FilesAnswerRangesAndConditionalRequests)
{
    ASSERT_TRUE(Start());
    tHttpResponse Whole = HttpExchange(Port(), HttpGet("/public.txt"));
    ASSERT_EQ(Whole.m_iStatus, 200);
    EXPECT_EQ(Whole.m_strBody, PUBLIC);
    EXPECT_EQ(Whole.Header("content-length"), std::to_string(PUBLIC.size()));
    EXPECT_EQ(Whole.Header("accept-ranges"), "bytes");
    // The tag of the whole-file answer is what the conditional cases below send back.
    const std::string strTag = Whole.Header("etag");
    ASSERT_FALSE(strTag.empty());

    struct tCase
    {
        std::string m_strHeaders;
        int m_iStatus;
        std::string m_strBody;
        std::string m_strContentRange;
    };
    const tCase Cases[] = {
        {"Range: bytes=2-5\r\n", 206, "2345", "bytes 2-5/20"},
        {"Range: bytes=15-\r\n", 206, "fghij", "bytes 15-19/20"},
        {"Range: bytes=-3\r\n", 206, "hij", "bytes 17-19/20"},
        {"Range: bytes=18-100\r\n", 206, "ij", "bytes 18-19/20"},
        {"Range: bytes=-50\r\n", 206, PUBLIC, "bytes 0-19/20"},
        {"Range: bytes=20-30\r\n", 416, "", "bytes */20"},
        {"Range: bytes=0-1,4-5\r\n", 200, PUBLIC, ""}, // several ranges: the whole file serves them
        {"Range: bytes=5-2\r\n", 200, PUBLIC, ""},
        {"Range: pages=1-2\r\n", 200, PUBLIC, ""},
        {"If-None-Match: " + strTag + "\r\n", 304, "", ""},
        {"If-None-Match: \"other\", " + strTag + "\r\n", 304, "", ""},
        {"If-None-Match: W/" + strTag + "\r\n", 304, "", ""},
        {"If-None-Match: *\r\n", 304, "", ""},
        {"If-None-Match: \"other\"\r\n", 200, PUBLIC, ""},
        {"Range: bytes=2-5\r\nIf-Range: " + strTag + "\r\n", 206, "2345", "bytes 2-5/20"},
        {"Range: bytes=2-5\r\nIf-Range: \"older copy\"\r\n", 200, PUBLIC, ""},
    };
    for (const tCase& Case : Cases)
    {
        tHttpResponse Response = HttpExchange(Port(), HttpGet("/public.txt", Case.m_strHeaders));
        EXPECT_EQ(Response.m_iStatus, Case.m_iStatus) << Case.m_strHeaders;
        // The body of a 416 answer is not checked.
        if (Case.m_iStatus != 416)
        {
            EXPECT_EQ(Response.m_strBody, Case.m_strBody) << Case.m_strHeaders;
        }
        EXPECT_EQ(Response.Header("content-range"), Case.m_strContentRange) << Case.m_strHeaders;
        // A 304 repeats the tag it matched.
        if (Case.m_iStatus == 304)
        {
            EXPECT_EQ(Response.Header("etag"), strTag);
        }
    }

    // HEAD: the length of the body, no body.
    tHttpResponse Head =
        HttpExchange(Port(), "HEAD /public.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", true);
    EXPECT_EQ(Head.m_iStatus, 200);
    EXPECT_EQ(Head.Header("content-length"), "20");
    // HEAD reports the length of 20 but no byte of the contents may follow.
    EXPECT_EQ(Head.m_strRaw.find(PUBLIC), std::string::npos);

    // The tag follows the contents: a file published again under the same name gets a new one.
    m_Dir.WriteFile("htdocs/public.next", "new contents");
    // The rename puts new contents under the same name in one step.
    std::filesystem::rename(m_Dir.Path() / "htdocs/public.next", m_Dir.Path() / "htdocs/public.txt");
    // The old tag must no longer match, so the new contents come back in full with a new tag.
    tHttpResponse Changed = HttpExchange(Port(), HttpGet("/public.txt", "If-None-Match: " + strTag + "\r\n"));
    EXPECT_EQ(Changed.m_iStatus, 200);
    EXPECT_EQ(Changed.m_strBody, "new contents");
    EXPECT_NE(Changed.Header("etag"), strTag);
}

TEST_F(WebServerTest, LargeFilesArriveWholeAndKeepAliveServesSeveralRequests)
{
    std::string strLarge(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < strLarge.size(); ++i)
        strLarge[i] = static_cast<char>(i * 7 + i / 4096);
    m_Dir.WriteFile("htdocs/large.bin", strLarge);
    ASSERT_TRUE(Start());

    CRawConnection Connection(Port());
    const std::string strGet = "GET /large.bin HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Both requests go over one connection, which the server must keep open after the first
    // answer.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(Connection.Send(strGet));
        tHttpResponse Response;
        ASSERT_TRUE(Connection.ReadResponse(Response));
        EXPECT_EQ(Response.m_iStatus, 200);
        EXPECT_EQ(Response.m_strBody.size(), strLarge.size());
        // Compared with == so a failure does not print three megabytes.
        EXPECT_TRUE(Response.m_strBody == strLarge);
    }
    // Clients that hang up in the middle of a large answer leave the server serving.
    for (int i = 0; i < 8; ++i)
    {
        // Each quitter reads only the first bytes of its answer and closes when it goes out of
        // scope, leaving most of the answer unsent.
        CRawConnection Quitter(Port());
        ASSERT_TRUE(Quitter.Send(strGet));
        char szFirst[100];
        ASSERT_GT(recv(Quitter.Handle(), szFirst, sizeof(szFirst), 0), 0);
    }
    // Back on the first connection after the quitters, a range that spans offset 1048576 to check
    // that the bytes line up.
    ASSERT_TRUE(Connection.Send("GET /large.bin HTTP/1.1\r\nHost: localhost\r\nRange: bytes=1048570-1048579\r\n\r\n"));
    tHttpResponse Part;
    ASSERT_TRUE(Connection.ReadResponse(Part));
    EXPECT_EQ(Part.m_iStatus, 206);
    EXPECT_EQ(Part.m_strBody, strLarge.substr(1048570, 10));
}

TEST_F(WebServerTest, SignatureAndMethods)
{
    ASSERT_TRUE(Start());
    // The path matches in any letter case and ignores the query.
    for (const char* szTarget : {"/sig", "/SIG", "/Sig?x=1"})
    {
        tHttpResponse Response = HttpExchange(Port(), HttpGet(szTarget));
        EXPECT_EQ(Response.m_iStatus, 200) << szTarget;
        EXPECT_EQ(Response.m_strBody, WEB_SIGNATURE_TOKEN) << szTarget;
        EXPECT_EQ(Response.Header("content-type"), "text/html");
        EXPECT_EQ(Response.Header("connection"), "close");
    }
    // "/sig" closes the connection even when the client asked to keep it.
    CRawConnection KeepAlive(Port());
    // Keep-alive is the default for HTTP/1.1 and no Connection header is sent, so a close within 3
    // s comes from the server itself.
    ASSERT_TRUE(KeepAlive.Send("GET /sig HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    std::string strBytes;
    EXPECT_TRUE(KeepAlive.ReadToClose(strBytes, std::chrono::seconds(3)));

    tHttpResponse Post = HttpExchange(Port(), "POST /public.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // POST gets 405, and Allow lists the two methods the server answers.
    EXPECT_EQ(Post.m_iStatus, 405);
    EXPECT_EQ(Post.Header("allow"), "GET, HEAD");
}

TEST_F(WebServerTest, SlowOversizedAndSurplusClientsAreCutOff)
{
    tWebServerOptions Options;
    // A 300 ms deadline, four connections at most, and a request head of up to 1024 bytes.
    Options.m_uiRequestTimeoutMs = 300;
    Options.m_uiMaxConnections = 4;
    Options.m_uiMaxHeadBytes = 1024;
    ASSERT_TRUE(Start(Options));

    // A client that never finishes its request head is closed at the deadline, however
    // steadily it trickles bytes in.
    CRawConnection Slow(Port());
    ASSERT_TRUE(Slow.Send("GET /public.txt HTTP/1.1\r\nHost: x\r\n"));
    const auto Begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Bytes keep arriving every 100 ms, so the deadline has to count from the start of the
        // request, not from the last byte.
        Slow.Send("X");
    }
    std::string strBytes;
    ASSERT_TRUE(Slow.ReadToClose(strBytes, std::chrono::seconds(3)));
    EXPECT_EQ(strBytes.find(PUBLIC), std::string::npos);
    // Well under the 3 s read limit, so the close came from the server's deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::seconds(2));

    // A head beyond the limit is refused without an answer.
    tHttpResponse Oversized =
        HttpExchange(Port(), HttpGet("/public.txt", "X-Padding: " + std::string(2000, 'a') + "\r\n"));
    // The padding alone is 2000 bytes, about twice the limit.
    EXPECT_NE(Oversized.m_iStatus, 200);

    // Past the cap on connections a newcomer is closed at once, and served again when one leaves.
    std::vector<std::unique_ptr<CRawConnection>> Idle;
    for (int i = 0; i < 4; ++i)
        Idle.push_back(std::make_unique<CRawConnection>(Port()));
    // Waits up to 500 ms for the server to count all four idle connections.
    for (int i = 0; i < 50 && m_Server.GetConnectionCount() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_Server.GetConnectionCount(), 4u);
    tHttpResponse Refused = HttpExchange(Port(), HttpGet("/public.txt"));
    // The newcomer is closed without a response, which the test sees as status 0.
    EXPECT_EQ(Refused.m_iStatus, 0);
    Idle.pop_back();
    // Destroying one idle connection closes it; waits for the server to count fewer than four
    // before asking again.
    for (int i = 0; i < 50 && m_Server.GetConnectionCount() >= 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(HttpExchange(Port(), HttpGet("/public.txt")).m_iStatus, 200);
}

TEST_F(WebServerTest, APortInUseFailsToStartAndStoppingTwiceIsHarmless)
{
    ASSERT_TRUE(Start());
    CWebServer Second;
    tWebServerOptions Options;
    Options.m_strBindAddress = "127.0.0.1";
    Options.m_usPort = Port();
    // The port is already bound by m_Server, so this Start must fail.
    EXPECT_FALSE(Second.Start(Options));
    // Stop is called twice on a server that never started, then twice on a running one; after that
    // it reports port 0.
    Second.Stop();
    Second.Stop();
    EXPECT_FALSE(Second.IsStarted());
    m_Server.Stop();
    m_Server.Stop();
    EXPECT_EQ(m_Server.GetPort(), 0);
}
