/*
 * What the kernel reports of a UDP socket on this machine (from
 * /proc/self/net/udp): the bytes waiting in its receive queue and the datagrams
 * it dropped because that queue was full. For load tools and tests that need
 * to know what reached a server's socket and what never did.
 */
#pragma once

#include <cstdint>

namespace Lumen3D
{

struct tUdpSocketStats
{
    /// Kernel memory held by queued datagrams (their buffers' true size, not their payload).
    uint64_t m_uiQueuedBytes = 0;
    uint64_t m_uiDrops = 0;
};

/// Reads the stats of the IPv4 UDP socket bound to the local port; false when there is none.
bool ReadUdpSocketStats(uint16_t usPort, tUdpSocketStats& Stats);

} // namespace Lumen3D
