/*
 * CGTAClient: the game server's client record. Besides what every client has
 * it remembers whether the client passed the game file check (nothing else it
 * sends is handled before) and by when it must have answered, the interior its
 * camera is in, whether it may use trainers, and its part in the fourth game's
 * own network session.
 */
#pragma once

#include "Multiplayer/NetMachine.h"
#include "Server/GameSession.h"

#include <cstdint>

namespace Lumen3D
{

class CGTAClient : public CNetMachine
{
public:
    explicit CGTAClient(CManager* pManager) : CNetMachine(pManager) {}

    /// The client's digests of the anticheat files matched the server's.
    bool m_bAnticheatVerified = false;
    /// When (OS::GetMilliseconds) an unverified client is refused for not answering the check; 0: no limit runs.
    uint64_t m_uiFileCheckDeadline = 0;
    uint8_t m_ucCameraInterior = 0;
    bool m_bTrainers = true;
    CGameSession m_Session;
};

} // namespace Lumen3D
