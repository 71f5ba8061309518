// Host lifetime, the forwarding compressor, and sending.
#include "ENetSystem.h"

#include "Engine/Core/Error.h"
#include "Network/ENetServer.h"
#include "Network/IPAddress.h"

#include <algorithm>
#include <mutex>

namespace Lumen3D
{

static_assert(CENetServer::MAX_PEERS_PER_ADDRESS == CENetSystem::PEER_COUNT);

namespace
{
// ENet keeps a global reference count of its users; one per system.
std::mutex g_ENetInitLock;
size_t g_uiENetUsers = 0;

void AcquireENet()
{
    std::lock_guard<std::mutex> Guard(g_ENetInitLock);
    if (g_uiENetUsers++ == 0)
        enet_initialize();
}

void ReleaseENet()
{
    std::lock_guard<std::mutex> Guard(g_ENetInitLock);
    if (--g_uiENetUsers == 0)
        enet_deinitialize();
}
} // namespace

CENetSystem::CENetSystem(CPacketHandlerBase* pHandler)
    : m_pHandler(pHandler), m_uiPeersPerAddress(CENetServer::DEFAULT_PEERS_PER_ADDRESS)
{
    AcquireENet();
}

CENetSystem::~CENetSystem()
{
    if (m_pThread)
        StopNetworkThread();
    {
        CLockGuard HostGuard(m_HostLock);
        if (m_pHost)
        {
            FlushPending();
            enet_host_flush(m_pHost);
        }
    }
    // Events nobody will process and sends that never reached a host.
    for (tQueuedEvent& Queued : m_ReceivedEvents)
    {
        if (Queued.m_Event.type == ENET_EVENT_TYPE_RECEIVE && Queued.m_Event.packet)
            enet_packet_destroy(Queued.m_Event.packet);
    }
    m_ReceivedEvents.clear();
    for (tPendingPacket& Pending : m_PendingPackets)
        enet_packet_destroy(Pending.m_pPacket);
    m_PendingPackets.clear();
    DestroyHost();
    ReleaseENet();
}

void CENetSystem::DestroyHost()
{
    CLockGuard HostGuard(m_HostLock);
    if (!m_pHost)
        return;
    // Closes the socket, resets every peer and calls the compressor's destroy.
    enet_host_destroy(m_pHost);
    m_pHost = nullptr;
    m_uiState = STATE_NONE;
}

bool CENetSystem::Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded)
{
    m_uiState = STATE_NONE;
    if (m_pHost)
        return SetError("The network system is already initialised");
    ENetAddress Address;
    Address.host = ENET_HOST_ANY;
    Address.port = usPort;
    if (szBindAddress && szBindAddress[0])
    {
        if (enet_address_set_host(&Address, szBindAddress) != 0 &&
            enet_address_set_host_ip(&Address, szBindAddress) != 0)
            return SetError("Invalid bind address %s", szBindAddress);
    }
    ENetHost* pHost = enet_host_create(&Address, PEER_COUNT, CHANNEL_LIMIT, 0, 0);
    if (!pHost)
        return SetError("Unable to bind the game port %u", static_cast<unsigned>(usPort));
    enet_socket_set_option(pHost->socket, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(pHost->socket, ENET_SOCKOPT_BROADCAST, 1);
    enet_socket_set_option(pHost->socket, ENET_SOCKOPT_RCVBUF, SOCKET_BUFFER_SIZE);
    enet_socket_set_option(pHost->socket, ENET_SOCKOPT_SNDBUF, SOCKET_BUFFER_SIZE);
    pHost->mtu = MTU;
    for (size_t i = 0; i < pHost->peerCount; ++i)
        pHost->peers[i].mtu = MTU;
    pHost->maximumPacketSize = MAX_PACKET_SIZE;
    pHost->maximumWaitingData = MAX_WAITING_DATA;
    pHost->intercept = &CENetSystem::Intercept;

    CLockGuard HostGuard(m_HostLock);
    // ENet refuses a connect from an address that holds this many peers already.
    pHost->duplicatePeers = m_uiPeersPerAddress;
    m_pHost = pHost;
    m_bMultithreaded = bMultithreaded;
    InstallCompressor();
    m_uiState = STATE_LISTENING;
    return true;
}

void CENetSystem::InstallCompressor()
{
    if (enet_host_compress_with_range_coder(m_pHost) != 0)
        return;
    // Take the range coder away from the host without destroying it, so the
    // host's own compressor can be the switchable forwarder below.
    m_SavedCompressor = m_pHost->compressor;
    m_pHost->compressor.context = nullptr;
    m_pHost->compressor.destroy = nullptr;
    ENetCompressor Forwarder;
    Forwarder.context = this;
    Forwarder.compress = &CENetSystem::Compress;
    Forwarder.decompress = &CENetSystem::Decompress;
    Forwarder.destroy = &CENetSystem::DestroyCompressor;
    enet_host_compress(m_pHost, &Forwarder);
}

size_t ENET_CALLBACK CENetSystem::Compress(void* pContext, const ENetBuffer* pInBuffers, size_t uiInBufferCount,
                                           size_t uiInLimit, enet_uint8* pOutData, size_t uiOutLimit)
{
    CENetSystem* pSystem = static_cast<CENetSystem*>(pContext);
    const ENetCompressor& Saved = pSystem->m_SavedCompressor;
    // Zero means "not compressed": ENet then sends the datagram plain.
    if (!pSystem->m_bCompressOutgoing.load(std::memory_order_relaxed) || !Saved.compress)
        return 0;
    return Saved.compress(Saved.context, pInBuffers, uiInBufferCount, uiInLimit, pOutData, uiOutLimit);
}

size_t ENET_CALLBACK CENetSystem::Decompress(void* pContext, const enet_uint8* pInData, size_t uiInLimit,
                                             enet_uint8* pOutData, size_t uiOutLimit)
{
    const ENetCompressor& Saved = static_cast<CENetSystem*>(pContext)->m_SavedCompressor;
    if (!Saved.decompress)
        return 0;
    return Saved.decompress(Saved.context, pInData, uiInLimit, pOutData, uiOutLimit);
}

void ENET_CALLBACK CENetSystem::DestroyCompressor(void* pContext)
{
    ENetCompressor& Saved = static_cast<CENetSystem*>(pContext)->m_SavedCompressor;
    if (Saved.destroy && Saved.context)
        Saved.destroy(Saved.context);
    Saved = ENetCompressor{};
}

void CENetSystem::SetPeersPerAddress(size_t uiPeers)
{
    CLockGuard HostGuard(m_HostLock);
    m_uiPeersPerAddress = std::clamp<size_t>(uiPeers, 1, PEER_COUNT);
    if (m_pHost)
        m_pHost->duplicatePeers = m_uiPeersPerAddress;
}

void CENetSystem::SetPeerDeadlines(uint32_t uiHandshakeMs, uint32_t uiConnectRequestMs)
{
    CLockGuard HostGuard(m_HostLock);
    m_Deadlines.SetDeadlines(uiHandshakeMs, uiConnectRequestMs);
}

void CENetSystem::KeepPeer(ENetPeer* pPeer)
{
    uint32_t uiConnectID;
    if (!FindConnection(pPeer, uiConnectID))
        return;
    CLockGuard HostGuard(m_HostLock);
    if (m_pHost && pPeer->connectID == uiConnectID)
        m_Deadlines.Keep(m_pHost, pPeer);
}

uint16_t CENetSystem::GetPort() const
{
    if (!m_pHost)
        return 0;
    ENetAddress Address;
    if (enet_socket_get_address(m_pHost->socket, &Address) != 0)
        return m_pHost->address.port;
    return Address.port;
}

bool CENetSystem::FindConnection(ENetPeer* pPeer, uint32_t& uiConnectID) const
{
    auto it = m_Connections.find(pPeer);
    if (it == m_Connections.end())
        return false;
    uiConnectID = it->second;
    return true;
}

bool CENetSystem::SendPacket(ENetPeer* pPeer, const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                             uint8_t ucChannel)
{
    if (!m_pHost)
        return false;
    const bool bEveryone = (uiFlags & PACKET_FLAG_EVERYONE) != 0;
    uint32_t uiConnectID = 0;
    // A peer whose departure was delivered is gone: sending to it does nothing.
    if (!bEveryone && !FindConnection(pPeer, uiConnectID))
        return pPeer != nullptr;
    // The only copy of the bytes: into the ENet packet.
    ENetPacket* pPacket = enet_packet_create(Packet.GetData(), Packet.GetSize(), uiFlags & PACKET_FLAGS_TRANSPORT);
    if (!pPacket)
        return false;
    if (m_pThread)
    {
        bool bFirst;
        {
            CLockGuard PendingGuard(m_PendingLock);
            bFirst = m_PendingPackets.empty();
            m_PendingPackets.push_back(tPendingPacket{ePriority, uiFlags, ucChannel, pPeer, uiConnectID, pPacket});
        }
        m_PacketsPending.Signal();
        // One wake per batch: the thread takes every packet queued by the time it runs.
        if (bFirst)
            m_NetworkWake.Wake();
        return true;
    }
    CLockGuard HostGuard(m_HostLock);
    SendNow(pPeer, uiConnectID, pPacket, uiFlags, ucChannel);
    return true;
}

void CENetSystem::SendNow(ENetPeer* pPeer, uint32_t uiConnectID, ENetPacket* pPacket, uint32_t uiFlags,
                          uint8_t ucChannel)
{
    if (uiFlags & PACKET_FLAG_EVERYONE)
    {
        // Queues for every connected peer and destroys the packet if none took it.
        enet_host_broadcast(m_pHost, ucChannel, pPacket);
        return;
    }
    // A peer that is gone or now holds another connection, or a channel it does
    // not have, refuses the packet.
    if (pPeer->connectID != uiConnectID || enet_peer_send(pPeer, ucChannel, pPacket) != 0)
    {
        if (pPacket->referenceCount == 0)
            enet_packet_destroy(pPacket);
    }
}

void CENetSystem::Disconnect(ENetPeer* pPeer, uint32_t uiReason)
{
    uint32_t uiConnectID;
    if (!FindConnection(pPeer, uiConnectID))
        return;
    CLockGuard HostGuard(m_HostLock);
    if (!m_pHost)
        return;
    // A peer that does not acknowledge its disconnect frees its slot after seconds, not half a minute.
    if (pPeer->connectID == uiConnectID)
        CPeerDeadlines::Drop(pPeer, uiReason);
}

bool CENetSystem::GetIPAddress(ENetPeer* pPeer, CIPAddress& Address)
{
    uint32_t uiConnectID;
    if (!FindConnection(pPeer, uiConnectID))
        return false;
    // The network thread writes the peer; its slot may hold a newer connection by now, while
    // the main thread still delivers queued events of this one.
    CLockGuard HostGuard(m_HostLock);
    if (!m_pHost || pPeer->connectID != uiConnectID)
        return false;
    Address.SetIPv4(pPeer->address.host, pPeer->address.port);
    return true;
}

uint32_t CENetSystem::GetLastPing(ENetPeer* pPeer)
{
    if (!pPeer)
        return UINT32_MAX;
    CLockGuard HostGuard(m_HostLock);
    return pPeer->roundTripTime;
}

} // namespace Lumen3D
