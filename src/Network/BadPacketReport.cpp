// Rate-limited reporting of dropped network input.
#include "Network/BadPacketReport.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/OS.h"
#include "Network/IPAddress.h"
#include "PacketSource.h"

#include <cinttypes>

namespace Lumen3D
{

CBadPacketReport g_BadPacketReport;

bool CBadPacketReport::Report(uint64_t uiSource, const char* szWhat, const CIPAddress* pAddress, uint64_t uiNowMs)
{
    uint64_t uiSuppressed;
    {
        CLockGuard Guard(m_Lock);
        ++m_uiTotal;
        if (uiNowMs - m_uiWindowStart >= m_uiIntervalMs)
        {
            m_uiWindowStart = uiNowMs;
            m_uiLinesInWindow = 0;
        }
        if (m_uiLinesInWindow >= MAX_LINES_PER_INTERVAL)
            return false;
        auto it = m_Sources.find(uiSource);
        if (it == m_Sources.end())
        {
            if (m_Sources.size() >= MAX_SOURCES)
                Purge(uiNowMs);
            // Still full: many sources at once; count without logging rather than grow.
            if (m_Sources.size() >= MAX_SOURCES)
                return false;
            m_Sources.emplace(uiSource, tSource{uiNowMs, 0});
            uiSuppressed = 0;
        }
        else
        {
            if (uiNowMs - it->second.m_uiLastLog < m_uiIntervalMs)
            {
                ++it->second.m_uiSuppressed;
                return false;
            }
            uiSuppressed = it->second.m_uiSuppressed;
            it->second = tSource{uiNowMs, 0};
        }
        ++m_uiLinesInWindow;
    }
    Context* pContext = GetContext();
    if (!pContext)
        return true;
    char szHost[64];
    char szSource[80];
    if (pAddress && pAddress->ToString(szHost, sizeof(szHost)))
        snprintf(szSource, sizeof(szSource), "%s:%u", szHost, static_cast<unsigned>(pAddress->GetPort()));
    else
        snprintf(szSource, sizeof(szSource), "peer %" PRIx64, uiSource);
    pContext->LogMessage(LOGTYPE_DEBUG, "Dropped malformed %s from %s (%" PRIu64 " more dropped since the last report)",
                         szWhat, szSource, uiSuppressed);
    return true;
}

void CBadPacketReport::Purge(uint64_t uiNowMs)
{
    for (auto it = m_Sources.begin(); it != m_Sources.end();)
    {
        if (uiNowMs - it->second.m_uiLastLog >= m_uiIntervalMs)
            it = m_Sources.erase(it);
        else
            ++it;
    }
}

uint64_t CBadPacketReport::GetTotal()
{
    CLockGuard Guard(m_Lock);
    return m_uiTotal;
}

void CBadPacketReport::SetInterval(uint64_t uiIntervalMs)
{
    CLockGuard Guard(m_Lock);
    m_uiIntervalMs = uiIntervalMs;
}

void ReportBadPacket(const void* pPeer, const char* szWhat)
{
    CIPAddress Address;
    if (CPacketSourceScope::Find(pPeer, Address))
    {
        // Keyed by address and port, apart from raw datagram sources and bare handles by a tag.
        uint64_t uiSource = (uint64_t(1) << 62) | (uint64_t(Address.GetIPv4()) << 16) | Address.GetPort();
        g_BadPacketReport.Report(uiSource, szWhat, &Address, OS::GetMilliseconds());
        return;
    }
    // Only a handler called outside a delivery, with no transport behind it, has no address to name.
    g_BadPacketReport.Report(reinterpret_cast<uintptr_t>(pPeer), szWhat, nullptr, OS::GetMilliseconds());
}

void ReportBadDatagram(const CIPAddress& Address, const char* szWhat)
{
    // Keyed apart from peer pointers by a tag in the upper half.
    uint64_t uiSource = (uint64_t(1) << 63) | Address.GetIPv4();
    g_BadPacketReport.Report(uiSource, szWhat, &Address, OS::GetMilliseconds());
}

} // namespace Lumen3D
