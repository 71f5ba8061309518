/*
 * CGTAClient: the game server's client record. Besides what every client has
 * it remembers whether the client passed the game file check (nothing else it
 * sends is handled before) and by when it must have answered, the interior its
 * camera is in, whether it may use trainers, its part in the fourth game's
 * own network session, and the elements its game made that the server took over.
 */
#pragma once

#include "Engine/Objects/Weak.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Server/GameSession.h"

#include <cstdint>
#include <vector>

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
    /// The peds and vehicles this client's game made and the server took over; destroyed ones read as null.
    std::vector<Weak<CNetObject>> m_OfferedElements;
};

} // namespace Lumen3D
