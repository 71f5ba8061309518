/*
 * CNetGamesList: the games a client may name by numeric id, with their text
 * ids ("gta:iii" and so on). Admission fills a client's game name from it and
 * the configuration turns the server's game name into its id through it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Lumen3D
{

/// Game ids that clients and scripts use.
enum eGameId : int32_t
{
    GAME_UNKNOWN = 0,
    GAME_GTA_III = 1,
    GAME_GTA_VC = 2,
    GAME_GTA_SA = 3,
    GAME_GTA_IV = 5,
    GAME_BULLY = 7,
};

class CNetGamesList
{
public:
    static constexpr size_t MAX_GAMES = 32;
    static constexpr size_t MAX_NAME_LENGTH = 31;

    /// Adds a game; nothing (false) once 32 are registered. Longer names are cut to 31 characters.
    bool Register(int32_t iGame, std::string_view Name);
    /// Registers the five games this server can serve.
    void RegisterServerGames();

    /// The text id of a game id, or null.
    const char* GetName(int32_t iGame) const;
    /// The game id of a text id compared without regard to letter case, or -1.
    int32_t GetId(std::string_view Name) const;
    size_t GetCount() const { return m_uiCount; }

private:
    struct tGame
    {
        int32_t m_iGame;
        char m_szName[MAX_NAME_LENGTH + 1];
    };

    tGame m_Games[MAX_GAMES] = {};
    size_t m_uiCount = 0;
};

} // namespace Lumen3D
