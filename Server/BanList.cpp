// The in-memory address ban list.
#include "Server/BanList.h"

#include "Engine/Core/OS.h"

namespace Lumen3D
{

void CBanList::Ban(std::string_view Address, uint64_t uiDurationMs)
{
    Ban(Address, uiDurationMs, OS::GetMilliseconds());
}

void CBanList::Ban(std::string_view Address, uint64_t uiDurationMs, uint64_t uiNowMs)
{
    // Expiry times are kept in 64 bits: a 32-bit millisecond clock wraps after
    // 49.7 days, which would end temporary bans early (or make one permanent by
    // landing on 0). The addition saturates, so a huge duration stays a ban.
    uint64_t uiExpiry = 0;
    if (uiDurationMs != 0)
        uiExpiry = uiDurationMs > UINT64_MAX - uiNowMs ? UINT64_MAX : uiNowMs + uiDurationMs;
    tEntry& Entry = m_Entries[std::string(Address)];
    Entry.m_strAddress = Address;
    Entry.m_uiExpiry = uiExpiry;
}

bool CBanList::Unban(std::string_view Address)
{
    auto it = m_Entries.find(Address);
    if (it == m_Entries.end())
        return false;
    m_Entries.erase(it);
    return true;
}

bool CBanList::IsBanned(std::string_view Address)
{
    return IsBanned(Address, OS::GetMilliseconds());
}

bool CBanList::IsBanned(std::string_view Address, uint64_t uiNowMs)
{
    auto it = m_Entries.find(Address);
    if (it == m_Entries.end())
        return false;
    if (it->second.m_uiExpiry == 0 || it->second.m_uiExpiry > uiNowMs)
        return true;
    m_Entries.erase(it);
    return false;
}

} // namespace Lumen3D
