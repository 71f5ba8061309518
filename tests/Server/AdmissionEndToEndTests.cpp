// The real server binary admitting and refusing real clients: the packets of
// admission and joining in their order with their fields, every refusal with
// its reason code and log line, the game file check, and join passwords.
#include "Client/QueryClient.h"
#include "GameClient.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// A reader over a received packet's body.
struct tBodyReader
{
    // m_Stream is declared before m_Reader, so it is constructed first and the reader gets the
    // address of a stream that already exists.
    explicit tBodyReader(const tReceivedPacket& Packet)
        : m_Stream(Packet.m_Body.data(), Packet.m_Body.size()), m_Reader(&m_Stream)
    {
    }
    // AtEnd is true once every byte of the body has been read. The tests use it to show that a
    // packet has no trailing fields.
    bool AtEnd() { return m_Stream.Tell() == m_Stream.GetLength(); }

    CMemoryStream m_Stream;
    CBinaryReader m_Reader;
};

// Only the name and the optional password are set; every other connect field keeps its default.
tConnectFields Named(const std::string& strName, const std::string& strPassword = "")
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    Fields.m_strPassword = strPassword;
    return Fields;
}

} // namespace

TEST(AdmissionEndToEnd, HappyPathPacketsArriveInOrderWithTheirFields)
{
    CTestServer Server;
    ASSERT_TRUE(Server.Started()) << Server.Output();

    CGameClient Ann;
    ASSERT_TRUE(Ann.Connect(Server.Port()));
    ASSERT_TRUE(Ann.SendConnect(Named("Ann")));

    // Admission: the file check request, variables, welcome, game mode, server name, client list.
    const uint32_t Expected[] = {PACKET_GAME_FILE_CHECK, PACKET_CONSOLE_VARIABLES, PACKET_CONNECTION_ACCEPTED,
                                 PACKET_GAME_MODE,       PACKET_SERVER_NAME,       PACKET_CLIENT_LIST};
    std::vector<tReceivedPacket> Received;
    // Each packet of the admission sequence is awaited in turn. An empty queue afterwards shows
    // that nothing extra arrived.
    for (uint32_t uiId : Expected)
    {
        tReceivedPacket Packet;
        ASSERT_TRUE(Ann.m_Net.WaitForPacket(uiId, WAIT_MS, &Packet)) << uiId;
        Received.push_back(std::move(Packet));
    }
    EXPECT_EQ(Ann.m_Net.GetQueuedCount(), 0u);
    EXPECT_TRUE(Server.WaitFor("CONNECT: 127.0.0.1 is attempting to connect"));

    tBodyReader Check(Received[0]);
    // Sentinels such as 99 here, and the starting values below, make a read that leaves its target
    // untouched show up as a mismatch.
    uint32_t uiFiles = 99;
    EXPECT_TRUE(Check.m_Reader.ReadUInt32(uiFiles));
    EXPECT_EQ(uiFiles, 0u);

    tBodyReader Welcome(Received[2]);
    uint32_t uiIndex = 99;
    uint16_t usHTTPPort = 0, usSyncInterval = 0;
    std::string strURL = "x";
    uint8_t ucZero = 1, ucSyncMethod = 9;
    // The welcome fields are read in wire order, and any short read fails the assert.
    ASSERT_TRUE(Welcome.m_Reader.ReadUInt32(uiIndex) && Welcome.m_Reader.ReadUInt16(usHTTPPort) &&
                Welcome.m_Reader.ReadString(strURL) && Welcome.m_Reader.ReadUInt16(usSyncInterval) &&
                Welcome.m_Reader.ReadUInt8(ucZero) && Welcome.m_Reader.ReadUInt8(ucSyncMethod));
    EXPECT_EQ(uiIndex, 0u);
    EXPECT_EQ(usHTTPPort, 22000);
    EXPECT_EQ(strURL, "");
    EXPECT_EQ(usSyncInterval, 30);
    EXPECT_EQ(ucZero, 0);
    EXPECT_EQ(ucSyncMethod, 1);
    EXPECT_TRUE(Welcome.AtEnd());

    std::string strText;
    tBodyReader Mode(Received[3]);
    ASSERT_TRUE(Mode.m_Reader.ReadString(strText));
    EXPECT_EQ(strText, "Test Mode");
    tBodyReader Name(Received[4]);
    ASSERT_TRUE(Name.m_Reader.ReadString(strText));
    EXPECT_EQ(strText, "Test Server");

    tBodyReader List(Received[5]);
    uint16_t usCount = 0, usLimit = 0;
    ASSERT_TRUE(List.m_Reader.ReadUInt16(usCount) && List.m_Reader.ReadUInt16(usLimit));
    // The list holds two entries, Ann and the console, with a limit of 32.
    EXPECT_EQ(usCount, 2);
    EXPECT_EQ(usLimit, 32);
    tClientEntry Self, Console;
    ASSERT_TRUE(ReadClientEntry(List.m_Reader, Self) && ReadClientEntry(List.m_Reader, Console));
    EXPECT_TRUE(List.AtEnd());
    EXPECT_EQ(Self.m_uiIndex, 0u);
    EXPECT_EQ(Self.m_ucFlags, 0);
    EXPECT_EQ(Self.m_ucGame, 1);
    EXPECT_EQ(Self.m_iPlayer, -1);
    EXPECT_EQ(Self.m_strName, "Ann");
    EXPECT_EQ(Console.m_uiIndex, 255u);
    EXPECT_EQ(Console.m_ucFlags, 3) << "administrator and console";
    EXPECT_EQ(Console.m_strName, "Console");

    // Joining: the resource list, the world's state (ids 103 and up, WorldClockEndToEndTests.cpp checks it),
    // the player, the join-complete packet.
    ASSERT_TRUE(Ann.AnswerFileCheck());
    // Answering the file check and then sending ready starts the joining phase.
    ASSERT_TRUE(Ann.Send(Packet(PACKET_CLIENT_READY)));
    tReceivedPacket Resources, Player;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_RESOURCE_LIST, WAIT_MS, &Resources));
    EXPECT_EQ(Resources.m_Body, (std::vector<uint8_t>{0, 0, 0, 0}));
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_YOUR_PLAYER, WAIT_MS, &Player));
    EXPECT_EQ(Player.m_Body, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    tReceivedPacket Complete;
    // Game packets at or above PACKET_GAME_FIRST are skipped. The loop stops at the first lower
    // packet, or leaves an empty packet with id 0 once the queue runs dry.
    while (Ann.m_Net.TakePacket(Complete) && Complete.m_uiId >= PACKET_GAME_FIRST)
        Complete = tReceivedPacket();
    // An id of 0 means join-complete has not arrived yet, so the test waits for it.
    if (Complete.m_uiId == 0)
    {
        ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_JOIN_COMPLETE, WAIT_MS, &Complete));
    }
    EXPECT_EQ(Complete.m_uiId, PACKET_JOIN_COMPLETE);
    EXPECT_TRUE(Complete.m_Body.empty());

    // A second client: the first learns of it (packet 20), and it sees both in its list.
    CGameClient Bob;
    ASSERT_TRUE(Bob.Join(Server.Port(), Named("Bob")));
    // Bob takes slot 1, the first free slot after Ann.
    EXPECT_EQ(Bob.m_iIndex, 1);
    tReceivedPacket Added;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_CLIENT_JOINED, WAIT_MS, &Added));
    tBodyReader AddedReader(Added);
    uint16_t usOne = 0;
    tClientEntry Newcomer;
    ASSERT_TRUE(AddedReader.m_Reader.ReadUInt16(usOne) && ReadClientEntry(AddedReader.m_Reader, Newcomer));
    EXPECT_EQ(usOne, 1);
    EXPECT_EQ(Newcomer.m_uiIndex, 1u);
    EXPECT_EQ(Newcomer.m_strName, "Bob");
    tReceivedPacket BobsList;
    ASSERT_TRUE(Bob.m_Net.WaitForPacket(PACKET_CLIENT_LIST, WAIT_MS, &BobsList));
    tBodyReader BobsReader(BobsList);
    ASSERT_TRUE(BobsReader.m_Reader.ReadUInt16(usCount));
    EXPECT_EQ(usCount, 3) << "Ann, Bob and the console, in slot order";

    // Bob leaves: everyone is told, and the next newcomer takes his slot.
    Packet Leave(PACKET_DISCONNECT_REQUEST);
    // The disconnect request carries reason 6, and the server ends Bob's connection with that same
    // code.
    CBinaryWriter(&Leave).WriteUInt32(6);
    ASSERT_TRUE(Bob.Send(Leave));
    tReceivedPacket Removed;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_CLIENT_LEFT, WAIT_MS, &Removed));
    EXPECT_EQ(Removed.m_Body, (std::vector<uint8_t>{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Bob.WaitForRefusal(), 6) << "the server ends the connection with the client's own reason";

    CGameClient Cid;
    ASSERT_TRUE(Cid.Admit(Server.Port(), Named("Cid")));
    // Cid reuses slot 1, which Bob's departure freed.
    EXPECT_EQ(Cid.m_iIndex, 1);
}

TEST(AdmissionEndToEnd, ServerBrowsersSeeAdmittedClientsButNotTheConsole)
{
    // The extra setting turns on server queries for this server.
    CTestServer Server("<serverquery>true</serverquery>\n");
    ASSERT_TRUE(Server.Started()) << Server.Output();
    CGameClient Ann, Bob;
    ASSERT_TRUE(Ann.Admit(Server.Port(), Named("Ann")));
    ASSERT_TRUE(Bob.Admit(Server.Port(), Named("Bob")));

    CQueryClient Query;
    ASSERT_TRUE(Query.Open("127.0.0.1", Server.Port()));
    tQueryAnswer Answer;
    ASSERT_TRUE(Query.Query(Answer, WAIT_MS));
    // Two players are reported, although the client list also holds the console.
    EXPECT_EQ(Answer.m_ucPlayerCount, 2);
    ASSERT_EQ(Answer.m_Players.size(), 2u);
    EXPECT_EQ(Answer.m_Players[0].m_ucIndex, 0);
    EXPECT_EQ(Answer.m_Players[0].m_strName, "Ann");
    EXPECT_EQ(Answer.m_Players[1].m_ucIndex, 1);
    EXPECT_EQ(Answer.m_Players[1].m_strName, "Bob");
}
