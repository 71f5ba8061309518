/*
 * The ENet network system on loopback with real clients, in both threading
 * modes: connection events and reason codes, the network thread's lifetime,
 * packets both ways and to everyone, compression, hostile datagrams, and
 * what the server learns of a peer whose slot a newer connection has taken.
 */
#include "ENetTestSupport.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Network/BadPacketReport.h"
#include "Network/DisconnectReason.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// Empty fixture that gives the parameterised tests their own suite name; the server, the recording
// handler, the owned clients and the Connect and Pump helpers all come from CLoopbackServerTest.
class ENetServerTest : public CLoopbackServerTest
{
};

// Runs every TEST_P twice, with false (single-threaded server) and true (multithreaded server),
// and ThreadingModeName turns those values into the SingleThreaded and Multithreaded suffixes.
INSTANTIATE_TEST_SUITE_P(ThreadingModes, ENetServerTest, ::testing::Values(false, true), ThreadingModeName);

// Checks that each reason a client passes to StartDisconnect arrives unchanged in
// OnPlayerDisconnect, including a value that matches none of the named constants.
TEST_P(ENetServerTest, ClientDisconnectCarriesItsReason)
{
    for (uint32_t uiReason :
         std::initializer_list<uint32_t>{DISCONNECT_GRACEFUL, DISCONNECT_CRASH, DISCONNECT_ANTICHEAT, 0xDEADBEEFu})
    {
        CNetClient* pClient = Connect();
        ASSERT_NE(pClient, nullptr);
        // Connect returns only after the handler has recorded the connect event, so the last entry
        // is the handle for this client.
        tPeerHandle pPeer = m_Handler.m_Connected.back();
        // Later iterations add to the same list, so the pump condition compares against this count
        // instead of a fixed size.
        size_t uiBefore = m_Handler.m_Disconnected.size();
        EXPECT_EQ(m_pServer->GetConnectedCount(), 1u);

        ASSERT_TRUE(pClient->StartDisconnect(uiReason));
        // Waits on both sides: the client must have finished disconnecting and the server must
        // have delivered the event through Update.
        ASSERT_TRUE(Pump([&] { return !pClient->IsConnected() && m_Handler.m_Disconnected.size() > uiBefore; }));
        EXPECT_EQ(m_Handler.m_Disconnected.back().first, pPeer);
        EXPECT_EQ(m_Handler.m_Disconnected.back().second, uiReason);
        EXPECT_EQ(m_pServer->GetConnectedCount(), 0u);
        // Destroys the disconnected client so that Pump stops polling it and the next iteration
        // starts again with exactly one peer, which the count of 1 at the top expects.
        m_Clients.clear();
    }
}

// When the server ends the connection, the client receives the server's reason, but the server's
// own handler is told 0.
TEST_P(ENetServerTest, ServerDisconnectSendsTheReasonAndReportsZero)
{
    for (uint32_t uiReason : std::initializer_list<uint32_t>{DISCONNECT_FULL, DISCONNECT_BANNED, DISCONNECT_KICKED})
    {
        CNetClient* pClient = Connect();
        ASSERT_NE(pClient, nullptr);
        tPeerHandle pPeer = m_Handler.m_Connected.back();
        size_t uiBefore = m_Handler.m_Disconnected.size();

        m_pServer->Disconnect(pPeer, uiReason);
        ASSERT_TRUE(Pump([&] { return !pClient->IsConnected() && m_Handler.m_Disconnected.size() > uiBefore; }));
        EXPECT_EQ(pClient->GetDisconnectReason(), uiReason);
        EXPECT_EQ(m_Handler.m_Disconnected.back().first, pPeer);
        // The handler gets 0, not uiReason, so server-side code can tell a server-initiated
        // disconnect from a client's reason.
        EXPECT_EQ(m_Handler.m_Disconnected.back().second, 0u);
        m_Clients.clear();
    }
}

// Checks that a handle whose peer has gone no longer reaches anyone.
TEST_P(ENetServerTest, DepartedPeerHandleNamesNobody)
{
    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    tPeerHandle pPeer = m_Handler.m_Connected.back();
    m_pServer->Disconnect(pPeer, DISCONNECT_BANNED);
    ASSERT_TRUE(Pump([&] { return !pClient->IsConnected() && m_Handler.m_Disconnected.size() == 1; }));
    EXPECT_EQ(pClient->GetDisconnectReason(), DISCONNECT_BANNED);

    // Sends and disconnects through the old handle do nothing and report no failure.
    Packet Late(6);
    // The send reports success even though no peer is behind the handle.
    EXPECT_TRUE(m_pServer->SendPacket(pPeer, Late, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    m_pServer->Disconnect(pPeer, DISCONNECT_KICKED);
    // The second Disconnect through the stale handle raises no further event, so only the original
    // departure is recorded.
    EXPECT_EQ(m_Handler.m_Disconnected.size(), 1u);
}

// Counts this process's threads by name through /proc, so the check sees real OS threads and not
// only the server's own flag.
TEST_P(ENetServerTest, NetworkThreadExistsExactlyWhilePeersAreConnected)
{
    auto ThreadCount = [] { return CountThreadsNamed("NetworkThread"); };
    // The baseline is taken before any peer connects, so threads with the same name that exist for
    // other reasons cancel out.
    size_t uiBaseline = ThreadCount();
    EXPECT_FALSE(m_pServer->IsNetworkThreadRunning());

    CNetClient* pFirst = Connect();
    ASSERT_NE(pFirst, nullptr);
    // Only the multithreaded mode starts a thread, and it starts with the first peer. The
    // single-threaded mode never reports one.
    EXPECT_EQ(m_pServer->IsNetworkThreadRunning(), IsMultithreaded());
    EXPECT_EQ(ThreadCount(), uiBaseline + (IsMultithreaded() ? 1 : 0));

    CNetClient* pSecond = Connect();
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(ThreadCount(), uiBaseline + (IsMultithreaded() ? 1 : 0)) << "a second peer starts no second thread";

    pFirst->StartDisconnect(DISCONNECT_GRACEFUL);
    ASSERT_TRUE(Pump([&] { return m_Handler.m_Disconnected.size() == 1; }));
    // One peer is still connected, so the thread keeps running.
    EXPECT_EQ(m_pServer->IsNetworkThreadRunning(), IsMultithreaded());

    pSecond->StartDisconnect(DISCONNECT_GRACEFUL);
    ASSERT_TRUE(Pump([&] { return m_Handler.m_Disconnected.size() == 2; }));
    // With the last peer gone, the thread has stopped and its OS thread has exited.
    EXPECT_FALSE(m_pServer->IsNetworkThreadRunning());
    EXPECT_EQ(ThreadCount(), uiBaseline);

    // The server accepts again with no thread, and starts a new one.
    ASSERT_NE(Connect(), nullptr);
    // A new connection after the thread stopped starts a fresh thread in multithreaded mode.
    EXPECT_EQ(m_pServer->IsNetworkThreadRunning(), IsMultithreaded());
}

// Covers one request from the client to the server, then four replies from the server, each with
// its own flags and channel.
TEST_P(ENetServerTest, PacketsTravelBothWaysOnTheirChannels)
{
    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    tPeerHandle pPeer = m_Handler.m_Connected.back();

    Packet Request(7);
    CBinaryWriter(&Request).WriteString("hello");
    ASSERT_TRUE(pClient->Send(Request));
    ASSERT_TRUE(Pump([&] { return !m_Handler.m_Packets.empty(); }));
    EXPECT_EQ(m_Handler.m_Packets[0].m_pPeer, pPeer);
    EXPECT_EQ(m_Handler.m_Packets[0].m_uiId, 7u);
    // The expected body shows WriteString's encoding: a one-byte length of 5 followed by the five
    // characters.
    EXPECT_EQ(m_Handler.m_Packets[0].m_Body, (std::vector<uint8_t>{5, 'h', 'e', 'l', 'l', 'o'}));

    struct tCase
    {
        uint32_t m_uiId;
        uint32_t m_uiFlags;
        uint8_t m_ucChannel;
    };
    // Each case pairs a packet id with send flags and a channel; the client must receive each
    // reply on that same channel.
    const tCase Cases[] = {
        {2, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT},
        {4, PACKET_FLAG_NONE, PACKET_CHANNEL_SYNC},
        {133, PACKET_FLAG_UNSEQUENCED, PACKET_CHANNEL_SESSION},
        // The everyone bit on a single send broadcasts; with one peer that is the same peer.
        {14, PACKET_FLAG_RELIABLE | PACKET_FLAG_EVERYONE, PACKET_CHANNEL_DEFAULT},
    };
    for (const tCase& Case : Cases)
    {
        Packet Reply(Case.m_uiId);
        CBinaryWriter(&Reply).WriteUInt32(Case.m_uiId * 3);
        ASSERT_TRUE(m_pServer->SendPacket(pPeer, Reply, PACKET_PRIORITY_LOW, Case.m_uiFlags, Case.m_ucChannel));
        tReceivedPacket Received;
        bool bGot = false;
        // WaitForPacket is called with a zero wait, so the test does not block; Pump keeps
        // updating the server until the packet with this id is queued.
        ASSERT_TRUE(Pump([&] { return bGot = pClient->WaitForPacket(Case.m_uiId, 0, &Received); })) << Case.m_uiId;
        EXPECT_EQ(Received.m_ucChannel, Case.m_ucChannel);
        ASSERT_EQ(Received.m_Body.size(), 4u);
        EXPECT_EQ(Received.m_Body[0], static_cast<uint8_t>(Case.m_uiId * 3));
    }
}

// Three peers each receive one broadcast; the check fails if any peer gets it twice or not at all.
TEST_P(ENetServerTest, EveryonePacketReachesEachConnectedPeerOnce)
{
    std::vector<CNetClient*> Clients;
    for (int i = 0; i < 3; ++i)
    {
        Clients.push_back(Connect());
        ASSERT_NE(Clients.back(), nullptr);
    }
    Packet Everyone(21);
    CBinaryWriter(&Everyone).WriteUInt16(1);
    ASSERT_TRUE(m_pServer->SendEveryonePacket(Everyone, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    ASSERT_TRUE(Pump(
        [&]
        {
            for (CNetClient* pClient : Clients)
            {
                // Waits until every client holds at least one queued packet, not just the first.
                if (pClient->GetQueuedCount() == 0)
                    return false;
            }
            return true;
        }));
    // Keeps servicing for 50 ms so that a duplicate copy would have time to arrive before the
    // exactly-once check.
    PumpFor(*m_pServer, Clients, 50);
    for (CNetClient* pClient : Clients)
    {
        tReceivedPacket Received;
        ASSERT_TRUE(pClient->TakePacket(Received));
        EXPECT_EQ(Received.m_uiId, 21u);
        EXPECT_FALSE(pClient->TakePacket(Received)) << "delivered twice";
    }
}

// Covers sends with no peers, with a null peer and on a server that was never initialised.
TEST_P(ENetServerTest, SendsWithoutPeersOrHostDoNothingHarmful)
{
    Packet Lonely(21);
    // Nobody connected: the ENet packet is made and destroyed unsent.
    EXPECT_TRUE(m_pServer->SendEveryonePacket(Lonely, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    // A null handle is refused with false, unlike the stale handle in
    // DepartedPeerHandleNamesNobody, where the send reported success.
    EXPECT_FALSE(m_pServer->SendPacket(nullptr, Lonely, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    EXPECT_EQ(m_pServer->GetLastPing(nullptr), NET_PING_UNKNOWN);
    CIPAddress Address;
    EXPECT_FALSE(m_pServer->GetIPAddress(nullptr, Address));

    CRecordingHandler Handler;
    // This server never had Initialise called. The broadcast reports failure, and Update must
    // simply return.
    CENetServer Uninitialised(&Handler);
    EXPECT_FALSE(Uninitialised.SendEveryonePacket(Lonely, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    Uninitialised.Update();
}

// The server reports the peer's address as the loopback text, a non-zero port and a known ping.
TEST_P(ENetServerTest, PeerAddressAndPing)
{
    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    tPeerHandle pPeer = m_Handler.m_Connected.back();
    CIPAddress Address;
    ASSERT_TRUE(m_pServer->GetIPAddress(pPeer, Address));
    char szText[128];
    ASSERT_TRUE(Address.ToString(szText, sizeof(szText)));
    EXPECT_STREQ(szText, LOOPBACK);
    EXPECT_NE(Address.GetPort(), 0);
    EXPECT_NE(m_pServer->GetLastPing(pPeer), NET_PING_UNKNOWN);
}

// The client compresses and the server sends plain, and each side must still read the other
// correctly.
TEST_P(ENetServerTest, CompressedPeerTalksToServerThatSendsPlain)
{
    m_pServer->SetCompressOutgoing(false);
    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    tPeerHandle pPeer = m_Handler.m_Connected.back();

    const std::string strBody(1000, 'a');
    Packet Request(10);
    CBinaryWriter(&Request).WriteBytes(strBody.data(), strBody.size());
    uint64_t uiSentBefore = pClient->GetBytesSent();
    ASSERT_TRUE(pClient->Send(Request));
    // 1000 repeated characters must cost the client fewer than 500 bytes on the wire, which shows
    // the body was compressed.
    EXPECT_LT(pClient->GetBytesSent() - uiSentBefore, strBody.size() / 2) << "the client range-codes";
    ASSERT_TRUE(Pump([&] { return !m_Handler.m_Packets.empty(); }));
    EXPECT_EQ(m_Handler.m_Packets[0].m_Body, std::vector<uint8_t>(strBody.begin(), strBody.end()));

    uint64_t uiReceivedBefore = pClient->GetBytesReceived();
    ASSERT_TRUE(m_pServer->SendPacket(pPeer, Request, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    ASSERT_TRUE(Pump([&] { return pClient->GetQueuedCount() > 0; }));
    // More than 1000 bytes arrive for a 1000-byte body, because plain data also carries protocol
    // headers.
    EXPECT_GT(pClient->GetBytesReceived() - uiReceivedBefore, strBody.size()) << "the server sends plain";
    tReceivedPacket Received;
    ASSERT_TRUE(pClient->TakePacket(Received));
    EXPECT_EQ(Received.m_Body.size(), strBody.size());
}

// Without SetCompressOutgoing(false), the same 1000-byte reply reaches the client in fewer than
// 500 bytes.
TEST_P(ENetServerTest, ServerCompressesByDefault)
{
    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    Packet Big(10);
    const std::string strBody(1000, 'b');
    CBinaryWriter(&Big).WriteBytes(strBody.data(), strBody.size());
    uint64_t uiReceivedBefore = pClient->GetBytesReceived();
    ASSERT_TRUE(m_pServer->SendPacket(m_Handler.m_Connected.back(), Big, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    ASSERT_TRUE(Pump([&] { return pClient->GetQueuedCount() > 0; }));
    EXPECT_LT(pClient->GetBytesReceived() - uiReceivedBefore, strBody.size() / 2);
}

// Packets with bad headers are sent over the connection, and bare datagrams outside it. Only
// well-formed traffic reaches the handler, and the peer stays connected.
TEST_P(ENetServerTest, MalformedPacketsAreDroppedAndTheServerCarriesOn)
{
    // Plain, because an empty packet cannot go through the range coder.
    CNetClient* pClient = Connect(false);
    ASSERT_NE(pClient, nullptr);

    // ENet packets whose own header is short or foreign never reach ProcessPacket.
    const std::vector<std::vector<uint8_t>> Dropped = {
        {},
        {0x02, 0x34, 0x52},
        {0x02, 0x34, 0x52, 0x54, 1, 0, 0},
        {0x02, 0x34, 0x52, 0x55, 1, 0, 0, 0},
    };
    // SendBytes carries each byte string over the client's connection; SendRaw, further down,
    // writes datagrams outside it.
    for (const auto& Bytes : Dropped)
        ASSERT_TRUE(pClient->SendBytes(Bytes.data(), Bytes.size()));
    // Exactly a header is a packet with an empty body.
    const uint8_t aucHeaderOnly[] = {0x02, 0x34, 0x52, 0x54, 3, 0, 0, 0};
    ASSERT_TRUE(pClient->SendBytes(aucHeaderOnly, sizeof(aucHeaderOnly)));
    ASSERT_TRUE(Pump([&] { return !m_Handler.m_Packets.empty(); }));
    // Pumps 50 ms more so that a dropped packet that was wrongly delivered would show up in the
    // count below.
    PumpFor(*m_pServer, {pClient}, 50);
    // Of the five sent through SendBytes, the assertions accept only the header-only one, as id 3
    // with an empty body.
    ASSERT_EQ(m_Handler.m_Packets.size(), 1u);
    EXPECT_EQ(m_Handler.m_Packets[0].m_uiId, 3u);
    EXPECT_TRUE(m_Handler.m_Packets[0].m_Body.empty());

    // Raw datagrams that are not ENet traffic: ENet refuses them, the peer stays connected.
    const std::vector<std::vector<uint8_t>> Garbage = {
        {0x00},
        {0xFF},
        {0xFF, 0xFE, 1, 2, 3},
        {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22},
        std::vector<uint8_t>(1400, 0xAA),
    };
    for (const auto& Bytes : Garbage)
        ASSERT_TRUE(pClient->SendRaw(Bytes.data(), Bytes.size()));
    Packet After(5);
    // A normal packet after the garbage still arrives, so the peer's connection survived the
    // foreign datagrams.
    ASSERT_TRUE(pClient->Send(After));
    ASSERT_TRUE(Pump([&] { return m_Handler.m_Packets.size() == 2; }));
    EXPECT_EQ(m_Handler.m_Packets[1].m_uiId, 5u);
    EXPECT_TRUE(pClient->IsConnected());
    // m_uiDatagramsOffered counts every ReceiveDatagram call, so zero means none of these
    // datagrams was passed to the handler.
    EXPECT_EQ(m_Handler.m_uiDatagramsOffered.load(), 0u) << "none of these begin 0xFF 0xFF";
}

// Raw datagrams that start with two 0xFF bytes go to ReceiveDatagram with their data and sender
// address, and they do not disturb the connection.
TEST_P(ENetServerTest, DatagramsBeginningFFFFAreOfferedToTheHandler)
{
    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    std::atomic<size_t> uiConsumed{0};
    // Returns true to report each datagram as consumed. The counter is atomic because
    // ReceiveDatagram records no calling thread, unlike the other handler methods.
    m_Handler.m_DatagramHandler = [&](INetSocket* pSocket)
    {
        size_t uiLength;
        const uint8_t* pData = pSocket->GetData(uiLength);
        CIPAddress Address;
        EXPECT_TRUE(pSocket->GetAddress(Address));
        EXPECT_GE(uiLength, 2u);
        EXPECT_EQ(pData[0], 0xFF);
        ++uiConsumed;
        return true;
    };
    const std::vector<std::vector<uint8_t>> Offered = {{0xFF, 0xFF}, {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1}};
    for (const auto& Bytes : Offered)
        ASSERT_TRUE(pClient->SendRaw(Bytes.data(), Bytes.size()));
    // Waits until both offered datagrams have been consumed.
    ASSERT_TRUE(Pump([&] { return uiConsumed.load() == Offered.size(); }));
    EXPECT_TRUE(pClient->IsConnected());
}

// Destroys the server while received events are still queued. The handler must not be called
// during teardown, and the queued events must be freed.
TEST_P(ENetServerTest, ShutdownWithUnprocessedEventsFreesThem)
{
    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    for (int i = 0; i < 20; ++i)
    {
        Packet Spam(6);
        CBinaryWriter(&Spam).WriteUInt32(i);
        pClient->Send(Spam);
    }
    // Let the packets arrive without delivering them; the sanitizer checks they are freed.
    for (int i = 0; i < 20; ++i)
        pClient->Poll(5);
    // Only polls the client in the loop above, not Update, so this count holds whatever was
    // delivered before it.
    size_t uiDelivered = m_Handler.m_Packets.size();
    // Destroying the server with events still pending must not deliver them.
    m_pServer.reset();
    EXPECT_EQ(m_Handler.m_Packets.size(), uiDelivered);
}

TEST(ENetServer, SendToADepartedPeerNeverReachesTheNewcomerInItsSlot)
{
    // ENet gives a newcomer the lowest free peer slot, so the handle of a client
    // that just left names the next one to connect. The main thread may still
    // address the old client until it has processed the departure.
    CRecordingHandler Handler;
    CENetServer Server(&Handler);
    // Always multithreaded, since only the network thread can accept the departure and the
    // newcomer while Update is not being called.
    ASSERT_TRUE(Server.Initialise(0, LOOPBACK, true));
    CNetClient Old;
    ASSERT_TRUE(Old.StartConnect(LOOPBACK, Server.GetPort()));
    ASSERT_TRUE(PumpUntil(Server, {&Old}, [&] { return Old.IsConnected() && Handler.m_Connected.size() == 1; }));
    tPeerHandle pOldPeer = Handler.m_Connected[0];

    // The network thread takes the departure and the new connection; Update is not called.
    ASSERT_TRUE(Old.StartDisconnect(DISCONNECT_GRACEFUL));
    // Polls only the client, for at most about 500 ms, so the server's network thread takes the
    // departure while the main thread is idle.
    for (int i = 0; i < 100 && Old.IsConnected(); ++i)
        Old.Poll(5);
    ASSERT_FALSE(Old.IsConnected());
    CNetClient Newcomer;
    ASSERT_TRUE(Newcomer.StartConnect(LOOPBACK, Server.GetPort()));
    for (int i = 0; i < 200 && !Newcomer.IsConnected(); ++i)
        Newcomer.Poll(5);
    ASSERT_TRUE(Newcomer.IsConnected());
    // A few more polls give the server time to finish the newcomer's handshake before the stale
    // send.
    for (int i = 0; i < 10; ++i)
        Newcomer.Poll(2);

    Packet Private(29);
    // The main thread has not yet seen the departure, so it still sends through the old handle,
    // and the send reports success.
    ASSERT_TRUE(Server.SendPacket(pOldPeer, Private, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    Server.Disconnect(pOldPeer, DISCONNECT_KICKED);
    // Update now delivers the queued departure and the new connection, which adds a second entry
    // to m_Connected.
    ASSERT_TRUE(PumpUntil(Server, {&Newcomer}, [&] { return Handler.m_Connected.size() == 2; }));
    PumpFor(Server, {&Newcomer}, 100);
    // The check below proves something only if the newcomer really got the old handle.
    EXPECT_EQ(Handler.m_Connected[1], pOldPeer) << "the newcomer did not reuse the slot; the test proves nothing";
    // Packet 29 was meant for the departed client and must not reach the newcomer in its slot.
    EXPECT_FALSE(Newcomer.WaitForPacket(29, 0));
    // The Disconnect through the old handle must not have kicked the newcomer either.
    EXPECT_TRUE(Newcomer.IsConnected());
}

TEST_P(ENetServerTest, MalformedPacketReportNamesTheSenderByAddressAndPort)
{
    CLogCapture Log;
    // Every report gets its line; the interval is put back however the test ends.
    g_BadPacketReport.SetInterval(0);
    // The unique_ptr with a custom deleter acts as a scope guard: it restores the default interval
    // even when an ASSERT leaves the test early.
    std::unique_ptr<void, void (*)(void*)> Restore(
        &g_BadPacketReport, [](void*) { g_BadPacketReport.SetInterval(CBadPacketReport::DEFAULT_INTERVAL_MS); });

    CNetClient* pClient = Connect();
    ASSERT_NE(pClient, nullptr);
    CIPAddress Address;
    ASSERT_TRUE(m_pServer->GetIPAddress(m_Handler.m_Connected.back(), Address));
    const uint8_t aucShortHeader[] = {0x02, 0x34, 0x52};
    ASSERT_TRUE(pClient->SendBytes(aucShortHeader, sizeof(aucShortHeader)));

    // The expected line names the sender by loopback address and the port the server reported for
    // this peer.
    const std::string strLine =
        "Dropped malformed packet header from 127.0.0.1:" + std::to_string(Address.GetPort()) + " (";
    ASSERT_TRUE(Pump([&] { return Log.Contains(strLine); })) << Log.GetText();
    // The report must identify the sender by address and port, never in the "from peer " form.
    EXPECT_FALSE(Log.Contains("from peer ")) << Log.GetText();
}

TEST(ENetServer, AddressOfADepartedConnectionIsNeverTheNewcomersInItsSlot)
{
    // The network thread takes the old client's last packet, its departure and a newcomer into
    // the same peer slot before the main thread delivers any of them. While the old packet is
    // handled, its sender's address must not be answered with the newcomer's.
    class CAddressAsker : public CRecordingHandler
    {
    public:
        // Asks for the sender's address while the packet is being handled, after the network
        // thread may already have given the slot to a newcomer.
        void ProcessPacket(tPeerHandle pPeer, uint32_t uiId, Stream* pStream) override
        {
            CIPAddress Address;
            // An answer of false is accepted; only a wrong port fails the test.
            m_bPacketAnswered = m_pServer->GetIPAddress(pPeer, Address);
            m_usPacketPort = Address.GetPort();
            CRecordingHandler::ProcessPacket(pPeer, uiId, pStream);
        }
        // Records the port of each connection as it is delivered, so the old client's and the
        // newcomer's ports can be compared.
        bool OnPlayerConnect(tPeerHandle pPeer) override
        {
            CIPAddress Address;
            EXPECT_TRUE(m_pServer->GetIPAddress(pPeer, Address));
            m_ConnectPorts.push_back(Address.GetPort());
            return CRecordingHandler::OnPlayerConnect(pPeer);
        }

        // Set after construction, because the server needs the handler to exist first.
        CENetServer* m_pServer = nullptr;
        bool m_bPacketAnswered = false;
        uint16_t m_usPacketPort = 0;
        std::vector<uint16_t> m_ConnectPorts;
    };
    CAddressAsker Handler;
    CENetServer Server(&Handler);
    Handler.m_pServer = &Server;
    ASSERT_TRUE(Server.Initialise(0, LOOPBACK, true));
    CNetClient Old;
    ASSERT_TRUE(Old.StartConnect(LOOPBACK, Server.GetPort()));
    ASSERT_TRUE(PumpUntil(Server, {&Old}, [&] { return Old.IsConnected() && Handler.m_Connected.size() == 1; }));
    tPeerHandle pOldPeer = Handler.m_Connected[0];

    // The server's acknowledgement shows the packet was taken before the departure arrives,
    // which would otherwise discard it.
    Packet Last(6);
    const uint64_t uiReceivedBefore = Old.GetBytesReceived();
    ASSERT_TRUE(Old.Send(Last));
    // Waits, for at most about 2 s, until the client receives anything, meaning the server's
    // acknowledgement, before it starts the disconnect.
    for (int i = 0; i < 400 && Old.GetBytesReceived() == uiReceivedBefore; ++i)
        Old.Poll(5);
    ASSERT_TRUE(Old.StartDisconnect(DISCONNECT_GRACEFUL));
    for (int i = 0; i < 400 && Old.IsConnected(); ++i)
        Old.Poll(5);
    ASSERT_FALSE(Old.IsConnected());
    CNetClient Newcomer;
    ASSERT_TRUE(Newcomer.StartConnect(LOOPBACK, Server.GetPort()));
    for (int i = 0; i < 400 && !Newcomer.IsConnected(); ++i)
        Newcomer.Poll(5);
    ASSERT_TRUE(Newcomer.IsConnected());

    // Only now does Update run, delivering the old packet, the departure and the newcomer in one
    // batch.
    ASSERT_TRUE(PumpUntil(Server, {&Newcomer}, [&] { return Handler.m_Connected.size() == 2; }));
    ASSERT_EQ(Handler.m_Connected[1], pOldPeer) << "the newcomer did not reuse the slot; the test proves nothing";
    ASSERT_EQ(Handler.m_Packets.size(), 1u);
    ASSERT_EQ(Handler.m_ConnectPorts.size(), 2u);
    // The two clients must have different ports, or matching the packet's port to the old
    // connection would prove nothing.
    ASSERT_NE(Handler.m_ConnectPorts[0], Handler.m_ConnectPorts[1]);
    // Passes if the server declined to give an address, or if the address it gave is the old
    // connection's port.
    EXPECT_TRUE(!Handler.m_bPacketAnswered || Handler.m_usPacketPort == Handler.m_ConnectPorts[0])
        << "the old connection's packet was said to come from the newcomer's port " << Handler.m_usPacketPort;
}

// Malformed addresses, a port already in use and a second Initialise on the same server must all
// be refused.
TEST(ENetServer, InitialiseRefusesBadAddressesAndBusyPorts)
{
    CRecordingHandler Handler;
    for (const char* szAddress : {"not an address", "999.1.1.1", "10.0.0"})
    {
        CENetServer Server(&Handler);
        EXPECT_FALSE(Server.Initialise(0, szAddress, false)) << szAddress;
    }
    CENetServer First(&Handler);
    // Port 0 with a null address; the test relies only on the result and the port GetPort reports.
    ASSERT_TRUE(First.Initialise(0, nullptr, false));
    CENetServer Second(&Handler);
    // Binding First's port again on loopback must fail while First still holds it.
    EXPECT_FALSE(Second.Initialise(First.GetPort(), LOOPBACK, false));
    // A server that is already initialised refuses a second Initialise.
    EXPECT_FALSE(First.Initialise(0, nullptr, false)) << "initialised twice";
}

} // namespace
