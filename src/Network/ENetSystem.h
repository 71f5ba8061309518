/*
 * CENetSystem: the ENet host behind CENetServer. In single-threaded mode the
 * main thread services the host inside Update. In multithreaded mode a network
 * thread services it while at least one peer is connected, collecting events
 * into an array that Update takes whole; sends made meanwhile are queued and
 * flushed by the thread. A service pass reads on while the socket has more
 * than one of ENet's batches waiting, within a time limit per pass. Peers are
 * bounded per address and dropped when they do not become clients in time.
 * Locks: host lock, then event lock or pending lock; the event and pending
 * locks are never held together.
 */
#pragma once

#include "Engine/Core/Lockable.h"
#include "Engine/Core/Signalable.h"
#include "Engine/Core/Thread.h"
#include "Network/NetServerEvents.h"
#include "Network/Packet.h"
#include "Network/WakeEvent.h"
#include "PeerDeadlines.h"

#include <atomic>
#include <enet/enet.h>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Lumen3D
{

class CIPAddress;

class CENetSystem
{
public:
    static constexpr uint32_t STATE_NONE = 0;
    static constexpr uint32_t STATE_LISTENING = 6;

    static constexpr size_t PEER_COUNT = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    static constexpr size_t CHANNEL_LIMIT = ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT;
    static constexpr uint32_t MTU = 1392;
    static constexpr size_t MAX_PACKET_SIZE = 32 * 1024 * 1024;
    static constexpr size_t MAX_WAITING_DATA = 32 * 1024 * 1024;
    static constexpr int SOCKET_BUFFER_SIZE = 256 * 1024;
    static constexpr uint64_t THREAD_SLEEP_US = 5000;
    /// ENet reads at most this many datagrams in one service call.
    static constexpr uint32_t RECEIVE_BATCH = 256;
    /// A pass stops reading new datagrams after this long, once it has read this many batches.
    static constexpr uint64_t SERVICE_TIME_LIMIT_MS = 4;
    static constexpr uint32_t MIN_READS_PER_PASS = 4;

    explicit CENetSystem(CPacketHandlerBase* pHandler);
    ~CENetSystem();
    CENetSystem(const CENetSystem&) = delete;
    CENetSystem& operator=(const CENetSystem&) = delete;

    /// Creates the host on the port and bind address; false if the address is invalid or binding fails.
    bool Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded);
    /// Hands over queued events and, without a network thread, services the host.
    void Update();
    /// Sends or queues one packet; the everyone bit sends to every connected peer.
    bool SendPacket(ENetPeer* pPeer, const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                    uint8_t ucChannel);
    /// Starts a graceful disconnect carrying the reason.
    void Disconnect(ENetPeer* pPeer, uint32_t uiReason);
    /// Fills the peer's IPv4 address; false for no peer, or when its slot holds a newer connection already.
    bool GetIPAddress(ENetPeer* pPeer, CIPAddress& Address);
    /// Last round-trip time in milliseconds; UINT32_MAX for no peer.
    uint32_t GetLastPing(ENetPeer* pPeer);

    /// Connections one IPv4 address may hold at once, clamped to 1..PEER_COUNT.
    void SetPeersPerAddress(size_t uiPeers);
    /// How long a peer may take to finish ENet's handshake, and to be kept once connected.
    void SetPeerDeadlines(uint32_t uiHandshakeMs, uint32_t uiConnectRequestMs);
    /// The peer's connection is kept: it is no longer dropped for idling.
    void KeepPeer(ENetPeer* pPeer);

    void SetCompressOutgoing(bool bCompress) { m_bCompressOutgoing.store(bCompress, std::memory_order_relaxed); }
    uint16_t GetPort() const;
    size_t GetConnectedCount() const { return m_uiConnectedCount; }
    bool IsNetworkThreadRunning() const { return m_pThread != nullptr; }
    uint32_t GetState() const { return m_uiState; }

private:
    struct tPendingPacket
    {
        ePacketPriority m_ePriority;
        uint32_t m_uiFlags;
        uint8_t m_ucChannel;
        ENetPeer* m_pPeer;
        // The connection the main thread meant: the peer slot may hold a newer one by the flush.
        uint32_t m_uiConnectID;
        ENetPacket* m_pPacket;
    };

    /// An event copied by the network thread, with the connection it belongs to and its sender's
    /// address as the host lock saw it.
    struct tQueuedEvent
    {
        ENetEvent m_Event;
        uint32_t m_uiConnectID;
        ENetAddress m_Address;
    };

    void InstallCompressor();
    void DestroyHost();

    // Service (ENetService.cpp).
    /// Sends what is queued and reads what came; true when it stopped at its time limit with datagrams left.
    bool ServicePass(bool bQueueEvents);
    bool ProcessEvent(ENetEvent& Event, uint32_t uiConnectID, const ENetAddress& Address);
    bool FindConnection(ENetPeer* pPeer, uint32_t& uiConnectID) const;
    void TakeQueuedEvents();
    void FlushPending();
    void SendNow(ENetPeer* pPeer, uint32_t uiConnectID, ENetPacket* pPacket, uint32_t uiFlags, uint8_t ucChannel);
    bool StartNetworkThread();
    void StopNetworkThread();
    static int NetworkThread(CThreadCB* pThread, void* pUser);
    static int ENET_CALLBACK Intercept(ENetHost* pHost, ENetEvent* pEvent);

    // Forwarding compressor (ENetSystem.cpp).
    static size_t ENET_CALLBACK Compress(void* pContext, const ENetBuffer* pInBuffers, size_t uiInBufferCount,
                                         size_t uiInLimit, enet_uint8* pOutData, size_t uiOutLimit);
    static size_t ENET_CALLBACK Decompress(void* pContext, const enet_uint8* pInData, size_t uiInLimit,
                                           enet_uint8* pOutData, size_t uiOutLimit);
    static void ENET_CALLBACK DestroyCompressor(void* pContext);

    uint32_t m_uiState = STATE_NONE;
    CPacketHandlerBase* m_pHandler;
    ENetHost* m_pHost = nullptr;
    // Guarded by the host lock, like everything ENet owns.
    size_t m_uiPeersPerAddress;
    CPeerDeadlines m_Deadlines;
    size_t m_uiConnectedCount = 0;
    bool m_bMultithreaded = false;
    std::atomic<bool> m_bCompressOutgoing{true};
    ENetCompressor m_SavedCompressor{};
    std::unique_ptr<CThreadCB> m_pThread;
    Signalable m_StopSignal;
    Signalable m_EventsReady;
    Signalable m_PacketsPending;
    // The network thread rests on the socket and on this, which the main thread sets when it queues packets:
    // datagrams are read and packets leave as soon as they are there, not a rest later.
    CWakeEvent m_NetworkWake;
    CLockable m_EventLock;
    CLockable m_PendingLock;
    CLockable m_HostLock;
    std::vector<tQueuedEvent> m_ReceivedEvents;
    std::vector<tQueuedEvent> m_TakenEvents;
    // Main thread only: the connection of every peer whose connect event was delivered
    // and whose disconnect was not, so a handle is never used for a newer connection.
    std::unordered_map<ENetPeer*, uint32_t> m_Connections;
    std::vector<tPendingPacket> m_PendingPackets;
    std::vector<tPendingPacket> m_FlushingPackets;
};

} // namespace Lumen3D
