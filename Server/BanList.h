/*
 * CBanList: the network addresses that may not join, each banned for good or
 * until a point in time. It lives only in memory (scripts fill it; a restart
 * forgets every ban) and the connect request consults it before any other
 * check of a client's data.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Lumen3D
{

class CBanList
{
public:
    struct tEntry
    {
        /// The address text exactly as compared.
        std::string m_strAddress;
        /// Milliseconds since process start when the ban ends; 0 for a permanent ban.
        uint64_t m_uiExpiry = 0;
    };

    /// Bans an address for a duration in milliseconds (0: for good), replacing any earlier ban.
    void Ban(std::string_view Address, uint64_t uiDurationMs);
    /// Bans an address, measuring the duration from the given time.
    void Ban(std::string_view Address, uint64_t uiDurationMs, uint64_t uiNowMs);
    /// Lifts the ban of an address; false when it was not banned.
    bool Unban(std::string_view Address);
    /// Lifts every ban.
    void UnbanAll() { m_Entries.clear(); }

    /// Whether the address is banned now; an expired entry is removed on the way.
    bool IsBanned(std::string_view Address);
    /// Whether the address is banned at the given time (milliseconds since process start).
    bool IsBanned(std::string_view Address, uint64_t uiNowMs);

    size_t GetCount() const { return m_Entries.size(); }

private:
    struct tHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view Key) const { return std::hash<std::string_view>{}(Key); }
    };

    std::unordered_map<std::string, tEntry, tHash, std::equal_to<>> m_Entries;
};

} // namespace Lumen3D
