/*
 * CGameSession: what the server knows of a client's part in the fourth game's
 * own network session, which runs beside our replication. The server never
 * joins that session; it only tells each client which one to host or join and
 * keeps the one blob of session data a client publishes for the others.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CNetMachine;

/// Session packet ids of the fourth game (ids of the game-specific range).
enum eSessionPacketId : uint32_t
{
    PACKET_SESSION_RELAY = 133,
    PACKET_SESSION_EPISODE = 134,
    PACKET_SESSION_QUICK_MATCH = 135,
    PACKET_SESSION_HOST = 136,
    PACKET_SESSION_JOIN = 137,
    PACKET_SESSION_STATE = 138,
    PACKET_SESSION_REQUEST = 139,
    PACKET_SESSION_DATA = 140,
    PACKET_SESSION_DATA_REQUEST = 141,
    PACKET_SESSION_DATA_REPLY = 142,
    PACKET_SESSION_RELAY_VALUE = 143,
    PACKET_SESSION_IN_SESSION = 152,
};

class CGameSession
{
public:
    /// The most session data one client can publish.
    static constexpr size_t MAX_DATA_LENGTH = 255;

    /// Stores the game mode and episode and tells the client to find a match (packet 135).
    void QuickMatch(CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode);
    /// Stores the game mode and episode and tells the client to host (packet 136).
    void HostSession(CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode);
    /// Takes the host's game mode and episode and tells the client to join the host (packet 137).
    void JoinSession(CNetMachine* pClient, const CGameSession& Host, int32_t iHostIndex);

    bool m_bInSession = false;
    int32_t m_iGameMode = -1;
    int32_t m_iEpisode = 0;
    bool m_bDataPresent = false;
    uint64_t m_uiDataLength = 0;
    uint8_t m_aucData[MAX_DATA_LENGTH] = {};
};

} // namespace Lumen3D
