/*
 * The server query responder: answers built from the snapshot, field by field
 * and at the limits of the format, then the same over a real game port in both
 * threading modes, and the per-address answer limit.
 */
#include "Client/QueryClient.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Network/ENetTestSupport.h"
#include "Server/OutriderGameProtocolHandler.h"
#include "Server/QuerySnapshot.h"
#include "Support/ServerProcess.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

const char* const LOOPBACK = "127.0.0.1";
// The eight bytes a type 1 answer starts with: the two-byte marker, the letters, a zero, a one,
// then the answer type 0x81.
const std::vector<uint8_t> ANSWER_HEADER_INFO = {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 0x81};

class QueryResponderTest : public ::testing::Test
{
protected:
    // Rewrites the snapshot the handler answers from, with game id 3 and 32 slots; each rule i
    // gets the value 2*i, so rule2 is 4. The uint8_t casts wrap, so 256 players give a header
    // count of 0 and indices 0 to 255.
    void Fill(const char* szServerName, size_t uiPlayers, size_t uiRules, bool bPassword = false)
    {
        CQuerySnapshotWriter Writer(m_Snapshot);
        Writer.SetHeader(3, "Ferrum Server", bPassword, szServerName, "Freeroam", "Liberty", uint8_t(uiPlayers), 32);
        for (size_t i = 0; i < uiPlayers; ++i)
            Writer.AddPlayer(uint8_t(i), ("Player" + std::to_string(i)).c_str());
        for (size_t i = 0; i < uiRules; ++i)
            Writer.AddRule(("rule" + std::to_string(i)).c_str(), std::to_string(i * 2).c_str());
    }

    /// Builds the answer to a request; an empty vector when the request gets none.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& Request)
    {
        CUnlimitedStream Stream;
        // BuildAnswer returns false for a request that gets no answer, and that becomes the empty
        // vector.
        if (!m_Handler.BuildAnswer(Request.data(), Request.size(), Stream))
            return {};
        return std::vector<uint8_t>(Stream.GetData(), Stream.GetData() + Stream.GetSize());
    }

    tQueryAnswer Parsed(const std::vector<uint8_t>& Request)
    {
        std::vector<uint8_t> Bytes = Answer(Request);
        tQueryAnswer Result;
        // EXPECT rather than ASSERT keeps the test running after a parse failure; the default
        // answer returned then fails the field checks.
        EXPECT_TRUE(ParseQueryAnswer(Bytes.data(), Bytes.size(), Result));
        return Result;
    }

    CQuerySnapshot m_Snapshot;
    // The handler keeps a pointer to the fixture's snapshot, so a later Fill changes what it
    // answers. m_Snapshot is declared first, so it exists before the handler is built.
    COutriderGameProtocolHandler m_Handler{&m_Snapshot};
};

TEST_F(QueryResponderTest, AnswerShapes)
{
    Fill("Test server", 2, 1);
    // A type 2 request is answered with the header alone, its last byte 0x80 instead of 0x81.
    std::vector<uint8_t> TypeTwo = {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 0x80};
    EXPECT_EQ(Answer(BuildQueryRequest(2)), TypeTwo);

    std::vector<uint8_t> NoSections = ANSWER_HEADER_INFO;
    // With section flags 0 the answer is the header, the game id 3 and the echoed zero flags.
    NoSections.insert(NoSections.end(), {3, 0});
    EXPECT_EQ(Answer(BuildQueryRequest(1, 0)), NoSections);

    // Reserved section only: its zero byte.
    std::vector<uint8_t> Reserved = ANSWER_HEADER_INFO;
    Reserved.insert(Reserved.end(), {3, 4, 0});
    EXPECT_EQ(Answer(BuildQueryRequest(1, 4)), Reserved);
}

TEST_F(QueryResponderTest, EveryFieldFromTheSnapshot)
{
    Fill("Test server", 2, 3, true);
    tQueryAnswer Result = Parsed(BuildQueryRequest());
    EXPECT_EQ(Result.m_ucType, 0x81);
    EXPECT_EQ(Result.m_ucGameId, 3);
    // The default request's section and server-field flags come back as 0x0B and 0x7F.
    EXPECT_EQ(Result.m_ucSections, 0x0B);
    EXPECT_EQ(Result.m_ucServerFields, 0x7F);
    EXPECT_EQ(Result.m_strProductName, "Ferrum Server");
    // A passworded server sends 5 here and an open one 4, as the second Fill checks.
    EXPECT_EQ(Result.m_ucPasswordByte, 5);
    EXPECT_EQ(Result.m_strServerName, "Test server");
    EXPECT_EQ(Result.m_strGameMode, "Freeroam");
    EXPECT_EQ(Result.m_strMapName, "Liberty");
    EXPECT_EQ(Result.m_ucPlayerCount, 2);
    EXPECT_EQ(Result.m_ucMaxPlayers, 32);
    ASSERT_EQ(Result.m_Players.size(), 2u);
    EXPECT_EQ(Result.m_Players[1].m_ucIndex, 1);
    EXPECT_EQ(Result.m_Players[1].m_strName, "Player1");
    ASSERT_EQ(Result.m_Rules.size(), 3u);
    EXPECT_EQ(Result.m_Rules[2], std::make_pair(std::string("rule2"), std::string("4")));

    Fill("Open server", 0, 0, false);
    EXPECT_EQ(Parsed(BuildQueryRequest()).m_ucPasswordByte, 4);
}

TEST_F(QueryResponderTest, FlagsSelectFieldsAndAreMaskedInTheEcho)
{
    Fill("Test server", 2, 1);
    struct tCase
    {
        const char* m_szName;
        uint8_t m_ucSections, m_ucServerFields, m_ucPlayerFields;
        uint8_t m_ucEchoSections, m_ucEchoServerFields, m_ucEchoPlayerFields;
    };
    // Each case pairs the requested flags with the echo expected: 0xF9 comes back as 0x09 with the
    // upper four bits cleared, 0x84 as 0x04 with bit 7 cleared, and 0x43 as 0x03 with bit 6
    // cleared.
    const tCase Cases[] = {
        {"upper section bits select nothing", 0xF9, 0x04, 0, 0x09, 0x04, 0},
        {"server field bit 7 selects nothing", 0x01, 0x84, 0, 0x01, 0x04, 0},
        {"player names only", 0x02, 0, 0x02, 0x02, 0, 0x02},
        {"player flag bit 6 asks for one more byte", 0x02, 0, 0x43, 0x02, 0, 0x03},
    };
    for (const tCase& Case : Cases)
    {
        tQueryAnswer Result =
            Parsed(BuildQueryRequest(1, Case.m_ucSections, Case.m_ucServerFields, Case.m_ucPlayerFields));
        EXPECT_EQ(Result.m_ucSections, Case.m_ucEchoSections) << Case.m_szName;
        EXPECT_EQ(Result.m_ucServerFields, Case.m_ucEchoServerFields) << Case.m_szName;
        EXPECT_EQ(Result.m_ucPlayerFields, Case.m_ucEchoPlayerFields) << Case.m_szName;
    }
}

TEST_F(QueryResponderTest, ListsAndTextsAtTheirLimits)
{
    const std::string strLongName(300, 'n');
    // A 300-character name and 300 rules are both beyond what one length or count byte can hold.
    Fill(strLongName.c_str(), 0, 300);
    std::vector<uint8_t> Bytes = Answer(BuildQueryRequest(1, 1, 4));
    // Header, game id, sections, server fields, then the name: 255, 254 bytes, a zero.
    ASSERT_EQ(Bytes.size(), 8u + 3 + 1 + 254 + 1);
    // Byte 11 follows the header and the three single bytes; the 300 'n's are cut to 254 and
    // closed by a zero, so 8 + 3 + 1 + 254 + 1 = 267.
    EXPECT_EQ(Bytes[11], 255);
    EXPECT_EQ(Bytes.back(), 0);

    tQueryAnswer Result = Parsed(BuildQueryRequest());
    EXPECT_EQ(Result.m_Rules.size(), 255u) << "the snapshot holds 256, the answer lists 255";
    EXPECT_EQ(Result.m_Rules[254].first, "rule254");
    EXPECT_TRUE(Result.m_Players.empty());

    Fill("Full", 256, 0);
    // 256 players are added, but the list stops at 255.
    EXPECT_EQ(Parsed(BuildQueryRequest()).m_Players.size(), 255u);
}

TEST_F(QueryResponderTest, MalformedRequestsGetNoAnswer)
{
    // Each request either breaks off before a byte it calls for or differs in the letters or the
    // byte after the zero. They cover the marker alone, a cut-off name, an 'X', a 2 where the
    // others have 1, no type, and no section byte. They also cover section flags 0x01, 0x04 or
    // 0x02 with nothing after them, and player flag 0x40 without its extra byte.
    const std::vector<std::vector<uint8_t>> Requests = {
        {0xFF, 0xFF},
        {0xFF, 0xFF, 'O', 'G', 'P'},
        {0xFF, 0xFF, 'O', 'G', 'X', 0, 1, 1, 0},
        {0xFF, 0xFF, 'O', 'G', 'P', 0, 2, 1, 0},
        {0xFF, 0xFF, 'O', 'G', 'P', 0, 1},
        {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1},
        {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1, 0x01},
        {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1, 0x04},
        {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1, 0x02},
        {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1, 0x02, 0x40},
    };
    for (const auto& Request : Requests)
        EXPECT_TRUE(Answer(Request).empty()) << Request.size();
}

/// A server handler that passes raw datagrams to the responder, as the server does.
class CQueryingHandler : public CRecordingHandler
{
public:
    // Holds the responder by plain pointer; the fixture owns both.
    explicit CQueryingHandler(COutriderGameProtocolHandler* pResponder) : m_pResponder(pResponder) {}
    // The responder's result is passed straight back to the server.
    bool ReceiveDatagram(INetSocket* pSocket) override { return m_pResponder->ReceiveDatagram(pSocket); }

private:
    COutriderGameProtocolHandler* m_pResponder;
};

class QueryOverGamePortTest : public QueryResponderTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // Port 0 lets the server take a free port, read back by GetPort; the parameter selects the
        // threading mode named in the instantiation.
        ASSERT_TRUE(m_Server.Initialise(0, LOOPBACK, GetParam()));
        ASSERT_TRUE(m_Query.Open(LOOPBACK, m_Server.GetPort()));
    }

    /// Sends a query and services the server until the answer arrives.
    bool Ask(CQueryClient& Client, std::vector<uint8_t>& Datagram, const std::vector<uint8_t>& Request)
    {
        if (!Client.Send(Request.data(), Request.size()))
            return false;
        // Up to 20 rounds of one server update and a 10 ms wait, about 200 ms, before giving up.
        for (int i = 0; i < 20; ++i)
        {
            m_Server.Update();
            if (Client.Receive(Datagram, 10))
                return true;
        }
        return false;
    }

    // Members are built in declaration order. m_Handler in the base exists before m_ServerHandler,
    // which must exist before m_Server takes its address.
    CQueryingHandler m_ServerHandler{&m_Handler};
    CENetServer m_Server{&m_ServerHandler};
    CQueryClient m_Query;
};

INSTANTIATE_TEST_SUITE_P(ThreadingModes, QueryOverGamePortTest, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Multithreaded" : "SingleThreaded"; });

TEST_P(QueryOverGamePortTest, AnsweredBesideEnetTraffic)
{
    Fill("Loopback", 1, 1);
    std::vector<uint8_t> Datagram;
    ASSERT_TRUE(Ask(m_Query, Datagram, BuildQueryRequest()));
    tQueryAnswer Result;
    ASSERT_TRUE(ParseQueryAnswer(Datagram.data(), Datagram.size(), Result));
    EXPECT_EQ(Result.m_strServerName, "Loopback");

    // A bare marker is consumed without an answer.
    const uint8_t aucMarker[] = {0xFF, 0xFF};
    ASSERT_TRUE(m_Query.Send(aucMarker, sizeof(aucMarker)));
    m_Server.Update();
    // Update consumes the two-byte marker, and 50 ms pass with no datagram back.
    EXPECT_FALSE(m_Query.Receive(Datagram, 50));

    // With a client connected the multithreaded server answers from its network thread.
    CNetClient Client;
    ASSERT_TRUE(Client.StartConnect(LOOPBACK, m_Server.GetPort()));
    ASSERT_TRUE(
        PumpUntil(m_Server, {&Client}, [&] { return Client.IsConnected() && m_Server.GetConnectedCount() == 1; }));
    // A network thread runs only when the parameter is true, checked once a client is connected.
    EXPECT_EQ(m_Server.IsNetworkThreadRunning(), GetParam());
    Fill("Changed", 1, 1);
    // The answer now carries the new name, so the snapshot is read when the answer is built.
    ASSERT_TRUE(Ask(m_Query, Datagram, BuildQueryRequest()));
    ASSERT_TRUE(ParseQueryAnswer(Datagram.data(), Datagram.size(), Result));
    EXPECT_EQ(Result.m_strServerName, "Changed");
}

TEST_P(QueryOverGamePortTest, EachAddressGetsOnlyAFewAnswersPerSecond)
{
    Fill("Limited", 0, 0);
    // The bounds below read this as three answers at once and at most one more per elapsed second.
    m_Handler.SetRateLimit(1, 3);
    const std::vector<uint8_t> Request = BuildQueryRequest();
    uint64_t uiStart = OS::GetMilliseconds();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(m_Query.Send(Request.data(), Request.size()));
    // A second socket on the same address shares the bucket.
    CQueryClient SamePlace;
    ASSERT_TRUE(SamePlace.Open(LOOPBACK, m_Server.GetPort(), LOOPBACK));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SamePlace.Send(Request.data(), Request.size()));

    size_t uiAnswers = 0;
    std::vector<uint8_t> Datagram;
    for (int i = 0; i < 10; ++i)
    {
        m_Server.Update();
        // The || drains m_Query first and polls SamePlace only when m_Query has nothing waiting;
        // each empty poll waits 5 ms.
        while (m_Query.Receive(Datagram, 5) || SamePlace.Receive(Datagram, 5))
            ++uiAnswers;
    }
    // Whole seconds, truncated: a run of 1.9 s counts 1 and allows up to 3 + 1 + 1 = 5 answers.
    uint64_t uiElapsedSeconds = (OS::GetMilliseconds() - uiStart) / 1000;
    EXPECT_GE(uiAnswers, 3u);
    EXPECT_LE(uiAnswers, 3u + uiElapsedSeconds + 1) << "one more token per second at most";

    // Another address has a bucket of its own.
    CQueryClient Elsewhere;
    ASSERT_TRUE(Elsewhere.Open(LOOPBACK, m_Server.GetPort(), "127.0.0.2"));
    ASSERT_TRUE(Ask(Elsewhere, Datagram, Request));
}

TEST(QueryResponderProcess, ServerQueryRateSettingLimitsAnswersPerAddress)
{
    CTempDirectory Dir;
    // The HTTP server is off and serverqueryrate is 2, which the bounds below read as two answers
    // per second per address.
    Dir.WriteFile("server.xml", "<config><httpserver>false</httpserver><serverqueryrate>2</serverqueryrate></config>");
    CServerProcess Server(SERVER_BINARY, Dir.Path(), {"-port", "0"});
    // With -port 0 the process picks its own port; WaitForListeningPort gives 0 when none is
    // reported.
    const uint16_t usPort = Server.WaitForListeningPort();
    ASSERT_NE(usPort, 0) << Server.Output();

    CQueryClient Client;
    ASSERT_TRUE(Client.Open(LOOPBACK, usPort));
    const std::vector<uint8_t> Request = BuildQueryRequest();
    uint64_t uiStart = OS::GetMilliseconds();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Client.Send(Request.data(), Request.size()));
    size_t uiAnswers = 0;
    uint64_t uiLastAnswer = uiStart;
    std::vector<uint8_t> Datagram;
    // The idle server frames every 100 ms; give it a few.
    while (Client.Receive(Datagram, 500))
    {
        ++uiAnswers;
        uiLastAnswer = OS::GetMilliseconds();
    }
    // Two at once, and two more for every whole second the answers took to come.
    EXPECT_GE(uiAnswers, 2u);
    // The multiplication comes before the division, so answers ending 1500 ms after the start
    // allow 2 + 3000 / 1000 = 5.
    EXPECT_LE(uiAnswers, 2u + 2 * (uiLastAnswer - uiStart) / 1000);
    // The quit command on the console ends the process, expected with exit code 0.
    Server.Send("quit\n");
    EXPECT_EQ(Server.WaitForExit(), 0);
}

} // namespace
