/*
 * CAddressRateLimiter: a token bucket per source IPv4 address. Used where a
 * small request earns a larger answer sent to an unverified address (the
 * server query), so the server cannot be used to amplify a flood. The table
 * of addresses is bounded; when it is full of active sources, new sources are
 * refused until idle entries can be purged.
 */
#pragma once

#include "Engine/Core/Lockable.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Lumen3D
{

class CAddressRateLimiter
{
public:
    static constexpr uint32_t DEFAULT_RATE = 4;
    static constexpr uint32_t DEFAULT_BURST = 4;
    static constexpr size_t DEFAULT_MAX_ADDRESSES = 4096;
    /// Purging scans the whole table, so a flood of new sources may trigger it at most this often.
    static constexpr uint64_t PURGE_INTERVAL_MS = 1000;

    explicit CAddressRateLimiter(uint32_t uiPerSecond = DEFAULT_RATE, uint32_t uiBurst = DEFAULT_BURST,
                                 size_t uiMaxAddresses = DEFAULT_MAX_ADDRESSES);

    /// Sets the sustained rate and the burst; a rate of 0 turns the limit off.
    void SetRate(uint32_t uiPerSecond, uint32_t uiBurst);
    /// Takes one token for the address; false when its bucket is empty or the table is full.
    bool Allow(uint32_t uiAddress, uint64_t uiNowMs);
    /// Addresses currently tracked.
    size_t GetTrackedCount();

private:
    // Tokens are counted in thousandths, so the refill of one millisecond is the rate itself.
    static constexpr uint64_t TOKEN = 1000;

    struct tBucket
    {
        uint64_t m_uiTokens;
        uint64_t m_uiLastRefill;
    };

    uint64_t Refilled(const tBucket& Bucket, uint64_t uiNowMs) const;
    void Purge(uint64_t uiNowMs);

    CLockable m_Lock;
    std::unordered_map<uint32_t, tBucket> m_Buckets;
    uint32_t m_uiRate;
    uint64_t m_uiCapacity;
    size_t m_uiMaxAddresses;
    uint64_t m_uiLastPurge = 0;
    bool m_bPurged = false;
};

} // namespace Lumen3D
