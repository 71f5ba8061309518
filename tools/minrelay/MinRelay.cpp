// minrelay: the smallest server the load bots can join, kept as the baseline the
// game server's relay is measured against. It answers the handshake with the
// least the bots need (welcome, an empty game file check, join complete, a
// player id), and relays each client's latest player sync record to the clients
// near it: the same ENet host settings as the game server, the same stream
// distances with their hysteresis decided once per stream interval, one sync
// packet per client per sync interval. A client's dimension is read from the
// ".d<N>" ending of its name, as the load bots name themselves.
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Multiplayer/PacketIds.h"
#include "Network/Packet.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <string>
#include <vector>

using namespace Lumen3D;

namespace
{

// The game server's host settings (src/Network/ENetSystem.h).
constexpr size_t PEER_COUNT = ENET_PROTOCOL_MAXIMUM_PEER_ID;
constexpr size_t CHANNEL_LIMIT = ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT;
constexpr uint32_t MTU = 1392;
constexpr size_t MAX_PACKET_SIZE = 32 * 1024 * 1024;
constexpr int SOCKET_BUFFER_SIZE = 256 * 1024;

constexpr int32_t MAX_CLIENTS = 255;
constexpr int32_t PLAYER_TYPE = 94;
constexpr size_t RECORD_IDENTIFIER_BYTES = 8;
// The position follows the ped's opaque first word in a player's sync part.
constexpr size_t POSITION_OFFSET = RECORD_IDENTIFIER_BYTES + 4;

struct tOptions
{
    uint16_t m_usPort = 22000;
    uint32_t m_uiSyncIntervalMs = 30;
    uint32_t m_uiStreamIntervalMs = 1000;
    float m_fStreamIn = 100.0f;
    float m_fStreamOut = 200.0f;
    bool m_bSpawn = true;
    bool m_bCompress = true;
};

struct tClient
{
    ENetPeer* m_pPeer = nullptr;
    bool m_bJoined = false;
    int32_t m_iDimension = 0;
    // The latest player record as it came: uint16 length, then type, id and sync part.
    std::vector<uint8_t> m_Record;
    float m_afPosition[3] = {};
    // Which clients' records this one receives (the game server's "created for").
    std::bitset<MAX_CLIENTS> m_Near;
};

volatile std::sig_atomic_t g_bQuit = 0;

uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class CMinRelay
{
public:
    explicit CMinRelay(const tOptions& Options) : m_Options(Options) {}
    ~CMinRelay()
    {
        if (m_pHost)
            enet_host_destroy(m_pHost);
    }

    bool Open();
    void Run();
    uint64_t GetRelayedRecords() const { return m_uiRelayedRecords; }

private:
    void Handle(const ENetEvent& Event);
    void Receive(ENetPeer* pPeer, const uint8_t* pData, size_t uiLength);
    void Admit(ENetPeer* pPeer, CBinaryReader& Reader);
    void TakeSync(tClient& Client, CBinaryReader& Reader, const uint8_t* pBody, size_t uiBodyLength);
    void Leave(ENetPeer* pPeer);
    void StreamPass();
    void SyncPass();
    void Send(tClient& Client, const Packet& Out, uint32_t uiFlags, uint8_t ucChannel);

    tOptions m_Options;
    ENetHost* m_pHost = nullptr;
    std::array<tClient, MAX_CLIENTS> m_Clients;
    uint64_t m_uiRelayedRecords = 0;
};

bool CMinRelay::Open()
{
    ENetAddress Address;
    Address.host = ENET_HOST_ANY;
    Address.port = m_Options.m_usPort;
    m_pHost = enet_host_create(&Address, PEER_COUNT, CHANNEL_LIMIT, 0, 0);
    if (!m_pHost)
        return false;
    enet_socket_set_option(m_pHost->socket, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(m_pHost->socket, ENET_SOCKOPT_RCVBUF, SOCKET_BUFFER_SIZE);
    enet_socket_set_option(m_pHost->socket, ENET_SOCKOPT_SNDBUF, SOCKET_BUFFER_SIZE);
    m_pHost->mtu = MTU;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
        m_pHost->peers[i].mtu = MTU;
    m_pHost->maximumPacketSize = MAX_PACKET_SIZE;
    m_pHost->maximumWaitingData = MAX_PACKET_SIZE;
    m_pHost->duplicatePeers = PEER_COUNT; // every bot comes from the one loopback address
    // Clients range-code what they send, so the decoder is always there. The game server range-codes what it
    // sends too; without that the relay shows what the coder costs.
    if (enet_host_compress_with_range_coder(m_pHost) != 0)
        return false;
    if (!m_Options.m_bCompress)
        m_pHost->compressor.compress = [](void*, const ENetBuffer*, size_t, size_t, enet_uint8*, size_t) -> size_t
        { return 0; };
    ENetAddress Bound;
    if (enet_socket_get_address(m_pHost->socket, &Bound) != 0)
        return false;
    printf("minrelay listening on port %u\n", static_cast<unsigned>(Bound.port));
    fflush(stdout);
    return true;
}

void CMinRelay::Run()
{
    uint64_t uiNextSync = NowMs(), uiNextStream = uiNextSync;
    while (!g_bQuit)
    {
        uint64_t uiNow = NowMs();
        if (uiNow >= uiNextStream)
        {
            StreamPass();
            uiNextStream = std::max(uiNextStream + m_Options.m_uiStreamIntervalMs, uiNow + 1);
        }
        if (uiNow >= uiNextSync)
        {
            SyncPass();
            uiNextSync = std::max(uiNextSync + m_Options.m_uiSyncIntervalMs, uiNow + 1);
        }
        uint64_t uiWait = std::min(uiNextSync, uiNextStream) - uiNow;
        ENetEvent Event;
        int iResult = enet_host_service(m_pHost, &Event, static_cast<enet_uint32>(std::min<uint64_t>(uiWait, 100)));
        while (iResult > 0)
        {
            Handle(Event);
            iResult = enet_host_service(m_pHost, &Event, 0);
        }
    }
}

void CMinRelay::Handle(const ENetEvent& Event)
{
    switch (Event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        Event.peer->data = nullptr;
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        Receive(Event.peer, Event.packet->data, Event.packet->dataLength);
        enet_packet_destroy(Event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        Leave(Event.peer);
        break;
    default:
        break;
    }
}

void CMinRelay::Send(tClient& Client, const Packet& Out, uint32_t uiFlags, uint8_t ucChannel)
{
    ENetPacket* pPacket = enet_packet_create(Out.GetData(), Out.GetSize(), uiFlags & PACKET_FLAGS_TRANSPORT);
    if (pPacket && enet_peer_send(Client.m_pPeer, ucChannel, pPacket) != 0)
        enet_packet_destroy(pPacket);
}

void CMinRelay::Receive(ENetPeer* pPeer, const uint8_t* pData, size_t uiLength)
{
    CMemoryStream Stream(pData, uiLength);
    uint32_t uiId;
    if (!ReadPacketHeader(&Stream, uiId))
        return;
    CBinaryReader Reader(&Stream);
    auto* pClient = static_cast<tClient*>(pPeer->data);
    if (pClient == nullptr)
    {
        if (uiId == PACKET_CONNECT_REQUEST)
            Admit(pPeer, Reader);
        return;
    }
    if (uiId == PACKET_CLIENT_READY && !pClient->m_bJoined)
    {
        pClient->m_bJoined = true;
        Send(*pClient, Packet(PACKET_JOIN_COMPLETE), PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
        if (m_Options.m_bSpawn)
        {
            Packet Player(PACKET_YOUR_PLAYER);
            CBinaryWriter(&Player).WriteInt32(static_cast<int32_t>(pClient - m_Clients.data()) + 1);
            Send(*pClient, Player, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
        }
    }
    else if (uiId == PACKET_ELEMENT_SYNC && pClient->m_bJoined)
        TakeSync(*pClient, Reader, pData + PACKET_HEADER_SIZE, uiLength - PACKET_HEADER_SIZE);
}

void CMinRelay::Admit(ENetPeer* pPeer, CBinaryReader& Reader)
{
    uint32_t uiProtocol, auiVersion[4];
    std::string strPassword;
    uint16_t usNameLength;
    bool bRead = Reader.ReadUInt32(uiProtocol);
    for (uint32_t& uiPart : auiVersion)
        bRead = bRead && Reader.ReadUInt32(uiPart);
    if (!bRead || !Reader.ReadString(strPassword) || !Reader.ReadUInt16(usNameLength) || usNameLength > 64)
        return;
    std::string strName(usNameLength, '\0');
    if (!Reader.ReadBytes(strName.data(), usNameLength))
        return;
    auto it = std::find_if(m_Clients.begin(), m_Clients.end(), [](const tClient& Slot) { return !Slot.m_pPeer; });
    if (it == m_Clients.end())
    {
        enet_peer_disconnect(pPeer, 1);
        return;
    }
    *it = tClient();
    it->m_pPeer = pPeer;
    size_t uiMark = strName.rfind(".d");
    it->m_iDimension = uiMark == std::string::npos ? 0 : atoi(strName.c_str() + uiMark + 2);
    pPeer->data = &*it;

    Packet Welcome(PACKET_CONNECTION_ACCEPTED);
    CBinaryWriter Writer(&Welcome);
    Writer.WriteUInt32(static_cast<uint32_t>(it - m_Clients.begin()));
    Writer.WriteUInt16(0);
    Writer.WriteString("");
    Writer.WriteUInt16(static_cast<uint16_t>(m_Options.m_uiSyncIntervalMs));
    Writer.WriteUInt8(0);
    Writer.WriteUInt8(1);
    Send(*it, Welcome, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    Packet FileCheck(PACKET_GAME_FILE_CHECK);
    CBinaryWriter(&FileCheck).WriteUInt32(0);
    Send(*it, FileCheck, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void CMinRelay::TakeSync(tClient& Client, CBinaryReader& Reader, const uint8_t* pBody, size_t uiBodyLength)
{
    uint16_t usCount;
    if (!Reader.ReadUInt16(usCount))
        return;
    size_t uiAt = 2;
    for (uint16_t i = 0; i < usCount && uiAt + 2 <= uiBodyLength; ++i)
    {
        size_t uiLength = static_cast<size_t>(pBody[uiAt] | pBody[uiAt + 1] << 8);
        const uint8_t* pRecord = pBody + uiAt + 2;
        if (uiLength < RECORD_IDENTIFIER_BYTES || uiAt + 2 + uiLength > uiBodyLength)
            return;
        int32_t iType;
        memcpy(&iType, pRecord, sizeof(iType));
        // One player per client: its record is what the others receive.
        if ((iType & PLAYER_TYPE) == PLAYER_TYPE && uiLength >= POSITION_OFFSET + sizeof(Client.m_afPosition))
        {
            Client.m_Record.assign(pBody + uiAt, pRecord + uiLength);
            memcpy(Client.m_afPosition, pRecord + POSITION_OFFSET, sizeof(Client.m_afPosition));
        }
        uiAt += 2 + uiLength;
    }
}

void CMinRelay::Leave(ENetPeer* pPeer)
{
    auto* pClient = static_cast<tClient*>(pPeer->data);
    pPeer->data = nullptr;
    if (pClient == nullptr)
        return;
    size_t uiIndex = static_cast<size_t>(pClient - m_Clients.data());
    *pClient = tClient();
    for (tClient& Other : m_Clients)
        Other.m_Near.reset(uiIndex);
}

void CMinRelay::StreamPass()
{
    const float fIn = m_Options.m_fStreamIn * m_Options.m_fStreamIn;
    const float fOut = m_Options.m_fStreamOut * m_Options.m_fStreamOut;
    for (size_t c = 0; c < m_Clients.size(); ++c)
    {
        tClient& Client = m_Clients[c];
        if (!Client.m_bJoined || Client.m_Record.empty())
            continue;
        for (size_t o = 0; o < m_Clients.size(); ++o)
        {
            const tClient& Other = m_Clients[o];
            if (o == c || !Other.m_bJoined || Other.m_Record.empty() || Other.m_iDimension != Client.m_iDimension)
            {
                Client.m_Near.reset(o);
                continue;
            }
            float fSquared = 0;
            for (int k = 0; k < 3; ++k)
                fSquared +=
                    (Client.m_afPosition[k] - Other.m_afPosition[k]) * (Client.m_afPosition[k] - Other.m_afPosition[k]);
            // In within the stream-in distance, out beyond the stream-out distance, as it was in between.
            if (fSquared < fIn)
                Client.m_Near.set(o);
            else if (fSquared > fOut)
                Client.m_Near.reset(o);
        }
    }
}

void CMinRelay::SyncPass()
{
    for (tClient& Client : m_Clients)
    {
        if (!Client.m_bJoined || Client.m_Near.none())
            continue;
        CRecordListPacket Out(PACKET_ELEMENT_SYNC);
        for (size_t o = 0; o < m_Clients.size(); ++o)
        {
            if (Client.m_Near.test(o) && !m_Clients[o].m_Record.empty())
            {
                Out.Write(m_Clients[o].m_Record.data(), m_Clients[o].m_Record.size());
                Out.CountRecord();
            }
        }
        if (!Out.Finish())
            continue;
        // As the game server's default: low priority, neither reliable nor unsequenced, on the sync channel.
        Send(Client, Out, PACKET_FLAG_NONE, PACKET_CHANNEL_SYNC);
        m_uiRelayedRecords += Out.GetRecordCount();
    }
    enet_host_flush(m_pHost);
}

bool ParseOptions(int argc, char** argv, tOptions& Options)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string strOption = argv[i];
        if (strOption == "--no-spawn" || strOption == "--no-compress")
        {
            (strOption == "--no-spawn" ? Options.m_bSpawn : Options.m_bCompress) = false;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        double dValue = strtod(argv[++i], nullptr);
        if (strOption == "--port" && dValue >= 0 && dValue <= 65535)
            Options.m_usPort = static_cast<uint16_t>(dValue);
        else if (strOption == "--interval" && dValue >= 1 && dValue <= 10000)
            Options.m_uiSyncIntervalMs = static_cast<uint32_t>(dValue);
        else if (strOption == "--stream-interval" && dValue >= 1 && dValue <= 60000)
            Options.m_uiStreamIntervalMs = static_cast<uint32_t>(dValue);
        else if (strOption == "--stream-in" && dValue > 0)
            Options.m_fStreamIn = static_cast<float>(dValue);
        else if (strOption == "--stream-out" && dValue > 0)
            Options.m_fStreamOut = static_cast<float>(dValue);
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    tOptions Options;
    if (!ParseOptions(argc, argv, Options))
    {
        fprintf(stderr, "minrelay [--port P] [--interval MS] [--stream-interval MS] [--stream-in M] "
                        "[--stream-out M] [--no-spawn] [--no-compress]\n");
        return 2;
    }
    if (enet_initialize() != 0)
        return 1;
    std::signal(SIGINT, [](int) { g_bQuit = 1; });
    std::signal(SIGTERM, [](int) { g_bQuit = 1; });
    int iStatus = 0;
    {
        CMinRelay Relay(Options);
        if (Relay.Open())
        {
            Relay.Run();
            printf("minrelay relayed %llu records\n", static_cast<unsigned long long>(Relay.GetRelayedRecords()));
        }
        else
        {
            fprintf(stderr, "minrelay: cannot listen on port %u\n", static_cast<unsigned>(Options.m_usPort));
            iStatus = 1;
        }
    }
    enet_deinitialize();
    return iStatus;
}
