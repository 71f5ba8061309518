/*
 * The one path for malformed input from the network. Every drop is counted;
 * a debug line is written at most once per interval per source, and at most
 * a few lines per interval in all, so neither one peer sending garbage nor
 * many (spoofed) sources can flood the log. The table of sources is bounded.
 */
#pragma once

#include "Engine/Core/Lockable.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Lumen3D
{

class CIPAddress;

class CBadPacketReport
{
public:
    static constexpr uint64_t DEFAULT_INTERVAL_MS = 60000;
    static constexpr size_t MAX_SOURCES = 1024;
    static constexpr uint32_t MAX_LINES_PER_INTERVAL = 16;

    /// Counts one drop from a source; true when a log line was written for it.
    bool Report(uint64_t uiSource, const char* szWhat, const CIPAddress* pAddress, uint64_t uiNowMs);
    /// Drops counted since start-up.
    uint64_t GetTotal();
    /// Sets the minimum time between two lines about the same source.
    void SetInterval(uint64_t uiIntervalMs);

private:
    struct tSource
    {
        uint64_t m_uiLastLog;
        uint64_t m_uiSuppressed;
    };

    void Purge(uint64_t uiNowMs);

    CLockable m_Lock;
    std::unordered_map<uint64_t, tSource> m_Sources;
    uint64_t m_uiTotal = 0;
    uint64_t m_uiIntervalMs = DEFAULT_INTERVAL_MS;
    uint64_t m_uiWindowStart = 0;
    uint32_t m_uiLinesInWindow = 0;
};

/// The process-wide report.
extern CBadPacketReport g_BadPacketReport;

/// Reports a malformed packet from a connected peer, named by the address and port it was delivered from.
void ReportBadPacket(const void* pPeer, const char* szWhat);
/// Reports a malformed raw datagram from an address.
void ReportBadDatagram(const CIPAddress& Address, const char* szWhat);

} // namespace Lumen3D
