/*
 * CENetServer: the game port over ENet. It forwards to a CENetSystem, which
 * owns the host, the optional network thread and the hand-over queues. It
 * bounds the connections of one address and drops peers that do not become
 * clients in time: a few seconds to finish ENet's handshake, a few more until
 * the server keeps them (KeepPeer, when their connect request arrives).
 */
#pragma once

#include "Network/NetServer.h"

#include <cstddef>
#include <memory>

namespace Lumen3D
{

class CENetSystem;

class CENetServer : public INetServer
{
public:
    /// Room for many players behind one shared (NAT) address, none for one address to fill the table.
    static constexpr size_t DEFAULT_PEERS_PER_ADDRESS = 64;
    static constexpr size_t MAX_PEERS_PER_ADDRESS = 4095;

    /// The handler receives every event; it must outlive this object.
    explicit CENetServer(CPacketHandlerBase* pHandler);
    ~CENetServer() override;

    bool Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded) override;
    void Disconnect(tPeerHandle pPeer, uint32_t uiReason) override;
    void Update() override;
    bool SendPacket(tPeerHandle pPeer, const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                    uint8_t ucChannel) override;
    bool SendEveryonePacket(const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                            uint8_t ucChannel) override;
    bool GetIPAddress(tPeerHandle pPeer, CIPAddress& Address) override;
    uint32_t GetLastPing(tPeerHandle pPeer) override;

    /// Connections one IPv4 address may hold at once (clamped to 1..MAX_PEERS_PER_ADDRESS); ENet ignores
    /// connect attempts beyond that.
    void SetPeersPerAddress(size_t uiPeers);
    /// How long a peer may take to finish ENet's handshake, and once connected to be kept.
    void SetPeerDeadlines(uint32_t uiHandshakeMs, uint32_t uiConnectRequestMs);
    /// The peer has asked to join: it is no longer dropped for idling (main thread, like every call).
    void KeepPeer(tPeerHandle pPeer);
    /// Whether outgoing datagrams are range-coded; incoming ones are decoded either way.
    void SetCompressOutgoing(bool bCompress);
    /// The bound UDP port (the one chosen by the system when 0 was asked for).
    uint16_t GetPort() const;
    /// Peers whose connect event was delivered and whose disconnect was not yet.
    size_t GetConnectedCount() const;
    /// True while the network thread exists.
    bool IsNetworkThreadRunning() const;

private:
    std::unique_ptr<CENetSystem> m_pSystem;
};

} // namespace Lumen3D
