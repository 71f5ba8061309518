/*
 * CPacketSourceScope: the sender of the packet being delivered on this thread.
 * The network system names the peer and its address (as taken under the host
 * lock when the packet arrived) around each delivery, so that a report about
 * the packet can say where it came from without reading the ENet peer, which
 * the network thread may be rewriting or may have given to a newer connection.
 */
#pragma once

#include <cstdint>

namespace Lumen3D
{

class CIPAddress;

class CPacketSourceScope
{
public:
    /// Names the sender for the lifetime of the scope: an IPv4 address in network order, a port in host order.
    CPacketSourceScope(const void* pPeer, uint32_t uiHost, uint16_t usPort);
    ~CPacketSourceScope();
    CPacketSourceScope(const CPacketSourceScope&) = delete;
    CPacketSourceScope& operator=(const CPacketSourceScope&) = delete;

    /// Fills the address of the peer whose packet this thread is delivering; false for any other peer.
    static bool Find(const void* pPeer, CIPAddress& Address);

private:
    const void* m_pPeer;
    uint32_t m_uiHost;
    uint16_t m_usPort;
    CPacketSourceScope* m_pPrevious;
};

} // namespace Lumen3D
