/*
 * CLoginLockout: how often one address may guess a password. Every check an
 * address starts counts against it until it succeeds; after MAX_FAILURES
 * wrong ones (checks still running included, so a burst cannot slip past the
 * count) the address is refused for LOCK_MILLISECONDS. The table is bounded:
 * when full, addresses with nothing against them are forgotten first.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Lumen3D
{

class CLoginLockout
{
public:
    static constexpr uint32_t MAX_FAILURES = 5;
    static constexpr uint64_t LOCK_MILLISECONDS = 60000;
    static constexpr size_t MAX_ADDRESSES = 4096;

    /// Whether the address may start a check now; true counts the check as running.
    bool Begin(const std::string& strAddress, uint64_t uiNow);
    /// Ends a running check; true when this failure has just locked the address.
    bool End(const std::string& strAddress, bool bSucceeded, uint64_t uiNow);
    /// Forgets a running check that never ran (it counts neither way).
    void Cancel(const std::string& strAddress);
    bool IsLocked(const std::string& strAddress, uint64_t uiNow) const;

private:
    struct tEntry
    {
        uint32_t m_uiFailures = 0;
        uint32_t m_uiRunning = 0;
        uint64_t m_uiLockedUntil = 0;
    };
    void Forget(uint64_t uiNow);

    std::unordered_map<std::string, tEntry> m_Addresses;
};

} // namespace Lumen3D
