/*
 * The game port against hostile clients, with real ENet sockets on loopback:
 * one address cannot take more than its share of the peer table, idle and
 * half-open peers are let go at their deadlines so that real clients get in
 * again, and a backlog of datagrams that make no event is read in one frame
 * instead of one of ENet's batches per frame.
 */
#include "Client/ForgedConnect.h"
#include "Client/UdpSocketStats.h"
#include "ENetTestSupport.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// ENet's peer table, and the most datagrams it reads in one service call.
constexpr size_t PEER_TABLE_SIZE = ENET_PROTOCOL_MAXIMUM_PEER_ID;
constexpr size_t ENET_RECEIVE_BATCH = 256;

/// A UDP socket of the test's own, connected to the server's game port.
class CRawSocket
{
public:
    explicit CRawSocket(uint16_t usPort)
    {
        m_iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        // Room for the answers to a whole table of forged connects.
        int iBufferSize = 4 << 20;
        setsockopt(m_iSocket, SOL_SOCKET, SO_RCVBUF, &iBufferSize, sizeof(iBufferSize));
        sockaddr_in Server{};
        Server.sin_family = AF_INET;
        Server.sin_port = htons(usPort);
        Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bOpen = m_iSocket >= 0 && connect(m_iSocket, reinterpret_cast<sockaddr*>(&Server), sizeof(Server)) == 0;
    }
    ~CRawSocket()
    {
        if (m_iSocket >= 0)
            close(m_iSocket);
    }
    CRawSocket(const CRawSocket&) = delete;
    CRawSocket& operator=(const CRawSocket&) = delete;

    bool IsOpen() const { return m_bOpen; }
    bool Send(const void* pData, size_t uiLength)
    {
        return send(m_iSocket, pData, uiLength, 0) == static_cast<ssize_t>(uiLength);
    }
    /// Reads one waiting datagram; false when none waits.
    bool Receive(std::vector<uint8_t>& Datagram)
    {
        Datagram.resize(ENET_PROTOCOL_MAXIMUM_MTU);
        ssize_t iRead = recv(m_iSocket, Datagram.data(), Datagram.size(), 0);
        if (iRead < 0)
            return false;
        Datagram.resize(static_cast<size_t>(iRead));
        return true;
    }

private:
    int m_iSocket = -1;
    bool m_bOpen = false;
};

/// ENet connect commands forged from one socket, as a flood sends them: each asks for a peer of
/// its own, and never answers the server's verification.
class CForgedConnects
{
public:
    explicit CForgedConnects(uint16_t usPort) : m_Socket(usPort), m_Answered(PEER_TABLE_SIZE, false) {}

    bool IsOpen() const { return m_Socket.IsOpen(); }

    /// Sends the connect of fake peer number usPeer (0 to 4094); the server's answers carry that number.
    bool Send(uint16_t usPeer)
    {
        uint8_t aucDatagram[FORGED_CONNECT_SIZE];
        MakeForgedConnect(usPeer, 0x5EED0000u + usPeer, aucDatagram);
        return m_Socket.Send(aucDatagram, sizeof(aucDatagram));
    }

    /// Reads the server's answers; the number of fake peers it has set up a peer for so far.
    size_t CountAnswered()
    {
        std::vector<uint8_t> Datagram;
        uint16_t usPeer;
        while (m_Socket.Receive(Datagram))
        {
            if (ReadAnsweredPeer(Datagram.data(), Datagram.size(), usPeer) && usPeer < m_Answered.size() &&
                !m_Answered[usPeer])
            {
                m_Answered[usPeer] = true;
                ++m_uiAnswered;
            }
        }
        return m_uiAnswered;
    }

private:
    CRawSocket m_Socket;
    std::vector<bool> m_Answered;
    size_t m_uiAnswered = 0;
};

class HostileClientTest : public CLoopbackServerTest
{
};

INSTANTIATE_TEST_SUITE_P(ThreadingModes, HostileClientTest, ::testing::Values(false, true), ThreadingModeName);

TEST_P(HostileClientTest, IdlePeersFromOneAddressAreCutToTheBoundAndDroppedAtTheDeadline)
{
    constexpr size_t BOUND = 4;
    m_pServer->SetPeersPerAddress(BOUND);
    m_pServer->SetPeerDeadlines(5000, 500);

    // One client asks to join and is kept; seven more from the same address stay idle.
    CNetClient* pKept = Connect();
    ASSERT_NE(pKept, nullptr);
    tPeerHandle pKeptPeer = m_Handler.m_Connected.back();
    m_pServer->KeepPeer(pKeptPeer);
    for (int i = 0; i < 7; ++i)
        ASSERT_NE(StartClient(), nullptr);

    bool bOverBound = false;
    auto Live = [&] { return m_Handler.m_Connected.size() - m_Handler.m_Disconnected.size(); };
    auto Watch = [&](const std::function<bool()>& Done)
    {
        return Pump(
            [&]
            {
                bOverBound = bOverBound || Live() > BOUND;
                return Done();
            });
    };
    // Three idle clients fill the address's room and are dropped at the deadline.
    ASSERT_TRUE(Watch([&] { return m_Handler.m_Disconnected.size() >= BOUND - 1; }));
    for (const auto& Departure : m_Handler.m_Disconnected)
        EXPECT_NE(Departure.first, pKeptPeer) << "the kept peer was dropped";
    // The clients held back get in as room is freed, and are dropped in their turn.
    ASSERT_TRUE(Watch([&] { return m_Handler.m_Connected.size() >= BOUND + 2; }));
    EXPECT_FALSE(bOverBound) << "one address held more connections than its bound";
    EXPECT_TRUE(pKept->IsConnected());
}

TEST(HostileClients, RealClientGetsInSoonAfterABurstOfForgedConnects)
{
    CRecordingHandler Handler;
    CENetServer Server(&Handler);
    ASSERT_TRUE(Server.Initialise(0, LOOPBACK, false));
    // The burst comes from one address here, so that one socket can fill the whole table.
    Server.SetPeersPerAddress(CENetServer::MAX_PEERS_PER_ADDRESS);
    constexpr uint32_t HANDSHAKE_DEADLINE_MS = 1500;
    Server.SetPeerDeadlines(HANDSHAKE_DEADLINE_MS, 10000);

    CForgedConnects Forger(Server.GetPort());
    ASSERT_TRUE(Forger.IsOpen());
    // In rounds the server's socket can hold, each round serviced before the next.
    uint16_t usNext = 0;
    ASSERT_TRUE(PumpUntil(
        Server, {},
        [&]
        {
            for (int i = 0; i < 128 && usNext < PEER_TABLE_SIZE; ++i)
                Forger.Send(usNext++);
            return Forger.CountAnswered() == PEER_TABLE_SIZE;
        },
        20000))
        << "the server set up " << Forger.CountAnswered() << " peers for the burst";

    // The table is full of half-open peers: every real attempt fails until their deadline.
    bool bConnected = false;
    uint64_t uiGiveUp = OS::GetMilliseconds() + HANDSHAKE_DEADLINE_MS + 8000;
    while (!bConnected && OS::GetMilliseconds() < uiGiveUp)
    {
        CNetClient Real;
        ASSERT_TRUE(Real.StartConnect(LOOPBACK, Server.GetPort()));
        bConnected = PumpUntil(
            Server, {&Real}, [&] { return Real.IsConnected(); }, 600);
    }
    EXPECT_TRUE(bConnected) << "a real client is still locked out";
}

TEST(HostileClients, BacklogOfDatagramsWithoutEventsIsReadInOneFrame)
{
    // Datagrams the intercept takes (server queries) make no ENet event; junk makes none either.
    CRecordingHandler Handler;
    Handler.m_DatagramHandler = [](INetSocket*) { return true; };
    CENetServer Server(&Handler);
    ASSERT_TRUE(Server.Initialise(0, LOOPBACK, false));
    const uint16_t usPort = Server.GetPort();
    CRawSocket Flood(usPort);
    ASSERT_TRUE(Flood.IsOpen());
    auto QueuedBytes = [&]
    {
        tUdpSocketStats Stats;
        return ReadUdpSocketStats(usPort, Stats) ? Stats.m_uiQueuedBytes : 0;
    };

    auto WaitForQueue = [&](uint64_t uiBytes)
    {
        const uint64_t uiGiveUp = OS::GetMilliseconds() + PUMP_TIMEOUT_MS;
        while (QueuedBytes() < uiBytes)
        {
            if (OS::GetMilliseconds() >= uiGiveUp)
                return false;
            OS::SleepMicroseconds(1000);
        }
        return true;
    };

    // More than two batches, all waiting in the socket before the frame. What one datagram
    // holds of the queue tells when they all have arrived.
    constexpr size_t BACKLOG = 2 * ENET_RECEIVE_BATCH + 32;
    const uint8_t aucQuery[16] = {0xFF, 0xFF, 'O', 'G', 'P'};
    ASSERT_TRUE(Flood.Send(aucQuery, sizeof(aucQuery)));
    ASSERT_TRUE(WaitForQueue(1)) << "cannot read the socket's queue";
    const uint64_t uiEach = QueuedBytes();
    for (size_t i = 1; i < BACKLOG; ++i)
        ASSERT_TRUE(Flood.Send(aucQuery, sizeof(aucQuery)));
    ASSERT_TRUE(WaitForQueue(BACKLOG * uiEach));
    tUdpSocketStats Stats;
    ASSERT_TRUE(ReadUdpSocketStats(usPort, Stats));
    ASSERT_EQ(Stats.m_uiDrops, 0u) << "the socket could not hold the backlog";

    Server.Update();
    EXPECT_EQ(Handler.m_uiDatagramsOffered.load(), BACKLOG) << "one frame read only part of the backlog";
}

} // namespace
