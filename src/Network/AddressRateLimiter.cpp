// Token buckets per address with a bounded table.
#include "Network/AddressRateLimiter.h"

#include <algorithm>

namespace Lumen3D
{

CAddressRateLimiter::CAddressRateLimiter(uint32_t uiPerSecond, uint32_t uiBurst, size_t uiMaxAddresses)
    : m_uiMaxAddresses(uiMaxAddresses)
{
    SetRate(uiPerSecond, uiBurst);
}

void CAddressRateLimiter::SetRate(uint32_t uiPerSecond, uint32_t uiBurst)
{
    CLockGuard Guard(m_Lock);
    m_uiRate = uiPerSecond;
    // Capacity is in TOKEN units, one per allowed request, and a burst of 0 is raised to 1. For
    // example, burst 5 gives 5 * TOKEN. Clearing the buckets makes every address start again under
    // the new rate.
    m_uiCapacity = uint64_t(std::max<uint32_t>(uiBurst, 1)) * TOKEN;
    m_Buckets.clear();
}

uint64_t CAddressRateLimiter::Refilled(const tBucket& Bucket, uint64_t uiNowMs) const
{
    // A clock that goes backwards counts as no time passed, not as a huge unsigned gap.
    uint64_t uiElapsed = uiNowMs > Bucket.m_uiLastRefill ? uiNowMs - Bucket.m_uiLastRefill : 0;
    // Cap the elapsed time first so the product cannot overflow after a long idle.
    uint64_t uiMaxElapsed = m_uiCapacity / m_uiRate + 1;
    // The rate is never zero here: Allow returns before reaching this when the rate is zero, and
    // Purge runs only from Allow.
    uint64_t uiTokens = Bucket.m_uiTokens + std::min(uiElapsed, uiMaxElapsed) * m_uiRate;
    return std::min(uiTokens, m_uiCapacity);
}

bool CAddressRateLimiter::Allow(uint32_t uiAddress, uint64_t uiNowMs)
{
    CLockGuard Guard(m_Lock);
    // A rate of zero turns limiting off: every request passes, and no bucket is made.
    if (m_uiRate == 0)
        return true;
    auto it = m_Buckets.find(uiAddress);
    if (it == m_Buckets.end())
    {
        if (m_Buckets.size() >= m_uiMaxAddresses)
            Purge(uiNowMs);
        // The table is still full after a purge, so an unknown address is refused rather than
        // letting the table grow past its bound.
        if (m_Buckets.size() >= m_uiMaxAddresses)
            return false;
        // A new address starts with a full bucket minus the token for this request.
        m_Buckets.emplace(uiAddress, tBucket{m_uiCapacity - TOKEN, uiNowMs});
        return true;
    }
    tBucket& Bucket = it->second;
    Bucket.m_uiTokens = Refilled(Bucket, uiNowMs);
    // Stamping the refill time here makes the next refill count only the time from now.
    Bucket.m_uiLastRefill = uiNowMs;
    if (Bucket.m_uiTokens < TOKEN)
        return false;
    Bucket.m_uiTokens -= TOKEN;
    return true;
}

void CAddressRateLimiter::Purge(uint64_t uiNowMs)
{
    // Purges run at most once per PURGE_INTERVAL_MS. m_bPurged lets the very first purge run
    // whatever the clock reads.
    if (m_bPurged && uiNowMs - m_uiLastPurge < PURGE_INTERVAL_MS)
        return;
    m_bPurged = true;
    m_uiLastPurge = uiNowMs;
    // A bucket that has refilled completely holds nothing a new entry would not.
    std::erase_if(m_Buckets, [&](const auto& Entry) { return Refilled(Entry.second, uiNowMs) >= m_uiCapacity; });
}

size_t CAddressRateLimiter::GetTrackedCount()
{
    CLockGuard Guard(m_Lock);
    return m_Buckets.size();
}

} // namespace Lumen3D
