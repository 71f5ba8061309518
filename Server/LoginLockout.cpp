// Per-address limits on password guesses.
#include "Server/LoginLockout.h"

namespace Lumen3D
{

bool CLoginLockout::Begin(const std::string& strAddress, uint64_t uiNow)
{
    auto it = m_Addresses.find(strAddress);
    if (it == m_Addresses.end())
    {
        // A new address first sweeps a full table. It is refused only if the sweep could not free
        // a place.
        if (m_Addresses.size() >= MAX_ADDRESSES)
            Forget(uiNow);
        // Still full of addresses that are guessing right now: refuse rather than grow.
        if (m_Addresses.size() >= MAX_ADDRESSES)
            return false;
        it = m_Addresses.emplace(strAddress, tEntry{}).first;
    }
    tEntry& Entry = it->second;
    if (uiNow < Entry.m_uiLockedUntil)
        return false;
    // Running checks count as failures here. For example, 3 failures and 2 running make 5, so the
    // next Begin is refused until one of them ends.
    if (Entry.m_uiFailures + Entry.m_uiRunning >= MAX_FAILURES)
        return false;
    ++Entry.m_uiRunning;
    return true;
}

bool CLoginLockout::End(const std::string& strAddress, bool bSucceeded, uint64_t uiNow)
{
    auto it = m_Addresses.find(strAddress);
    // An address that was never begun returns false and changes nothing.
    if (it == m_Addresses.end())
        return false;
    tEntry& Entry = it->second;
    if (Entry.m_uiRunning > 0)
        --Entry.m_uiRunning;
    if (bSucceeded)
    {
        // A success clears the failures but leaves the other checks running for the same address
        // still counted.
        Entry.m_uiFailures = 0;
        return false;
    }
    // The fifth failure (MAX_FAILURES = 5) locks the address. At uiNow 1000 it stays locked until
    // 61000, and its count restarts at 0 for afterwards.
    if (++Entry.m_uiFailures < MAX_FAILURES)
        return false;
    Entry.m_uiFailures = 0;
    Entry.m_uiLockedUntil = uiNow + LOCK_MILLISECONDS;
    return true;
}

void CLoginLockout::Cancel(const std::string& strAddress)
{
    auto it = m_Addresses.find(strAddress);
    if (it != m_Addresses.end() && it->second.m_uiRunning > 0)
        --it->second.m_uiRunning;
}

bool CLoginLockout::IsLocked(const std::string& strAddress, uint64_t uiNow) const
{
    auto it = m_Addresses.find(strAddress);
    return it != m_Addresses.end() && uiNow < it->second.m_uiLockedUntil;
}

void CLoginLockout::Forget(uint64_t uiNow)
{
    for (auto it = m_Addresses.begin(); it != m_Addresses.end();)
    {
        const tEntry& Entry = it->second;
        // An entry leaves only when no check of it is running and its lock has passed, and a zero
        // lock always counts as passed. So an address is never erased between its Begin and its
        // End.
        if (Entry.m_uiRunning == 0 && uiNow >= Entry.m_uiLockedUntil)
            it = m_Addresses.erase(it);
        else
            ++it;
    }
}

} // namespace Lumen3D
