/*
 * CENetServer: the game port over ENet. It forwards to a CENetSystem, which
 * owns the host, the optional network thread and the hand-over queues.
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
