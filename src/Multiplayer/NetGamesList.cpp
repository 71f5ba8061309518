// The list of games by id and text id.
#include "Multiplayer/NetGamesList.h"

#include <cstring>
#include <strings.h>

namespace Lumen3D
{

// Nothing checks for duplicates. Lookups return the first match, so a second registration of an id
// or name is never found.
bool CNetGamesList::Register(int32_t iGame, std::string_view Name)
{
    if (m_uiCount == MAX_GAMES)
        return false;
    tGame& Game = m_Games[m_uiCount++];
    Game.m_iGame = iGame;
    // Names longer than MAX_NAME_LENGTH are cut. The terminator then lands at index
    // MAX_NAME_LENGTH, so the buffer must hold one more char than that.
    size_t uiLength = Name.size() < MAX_NAME_LENGTH ? Name.size() : MAX_NAME_LENGTH;
    memcpy(Game.m_szName, Name.data(), uiLength);
    Game.m_szName[uiLength] = '\0';
    return true;
}

// Return values are ignored, so once the list is full the remaining games are dropped without
// notice.
void CNetGamesList::RegisterServerGames()
{
    Register(GAME_GTA_III, "gta:iii");
    Register(GAME_GTA_VC, "gta:vc");
    Register(GAME_GTA_SA, "gta:sa");
    Register(GAME_GTA_IV, "gta:iv");
    Register(GAME_BULLY, "bully");
}

const char* CNetGamesList::GetName(int32_t iGame) const
{
    for (size_t i = 0; i < m_uiCount; ++i)
    {
        if (m_Games[i].m_iGame == iGame)
            return m_Games[i].m_szName;
    }
    return nullptr;
}

int32_t CNetGamesList::GetId(std::string_view Name) const
{
    for (size_t i = 0; i < m_uiCount; ++i)
    {
        const char* szName = m_Games[i].m_szName;
        // The match ignores case, but the length must be equal. For example, "ABC" matches a
        // stored "abc" but not "abcd", because strncasecmp alone would accept a prefix.
        if (strlen(szName) == Name.size() && strncasecmp(szName, Name.data(), Name.size()) == 0)
            return m_Games[i].m_iGame;
    }
    return -1;
}

} // namespace Lumen3D
