/*
 * INetServer: what the server sees of its game-port transport. All calls are
 * made from the main thread; events come back through the packet handler
 * (CPacketHandlerBase) inside Update.
 */
#pragma once

#include "Network/IPAddress.h"
#include "Network/NetServerEvents.h"
#include "Network/Packet.h"

#include <cstdint>

namespace Lumen3D
{

constexpr uint32_t NET_PING_UNKNOWN = UINT32_MAX;

class INetServer
{
public:
    virtual ~INetServer() = default;

    /// Opens the game port on the bind address (null or empty: all interfaces).
    virtual bool Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded) = 0;
    /// Starts a graceful disconnect carrying a reason code; the event follows through Update.
    virtual void Disconnect(tPeerHandle pPeer, uint32_t uiReason) = 0;
    /// Delivers the events that arrived since the last call; main thread only.
    virtual void Update() = 0;
    /// Sends a copy of the packet to one peer (flags: ePacketFlags bits); false without a host.
    virtual bool SendPacket(tPeerHandle pPeer, const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                            uint8_t ucChannel) = 0;
    /// Sends a copy of the packet to every connected peer.
    virtual bool SendEveryonePacket(const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                                    uint8_t ucChannel) = 0;
    /// The peer's IPv4 address and port.
    virtual bool GetIPAddress(tPeerHandle pPeer, CIPAddress& Address) = 0;
    /// The peer's last round-trip time in milliseconds; NET_PING_UNKNOWN for no peer.
    virtual uint32_t GetLastPing(tPeerHandle pPeer) = 0;
};

} // namespace Lumen3D
