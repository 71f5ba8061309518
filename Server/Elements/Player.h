// CServerPlayer: the ped a client plays. It always exists for its own client
// (its syncer) and carries a few values of the player sync that only the
// clients understand.
#pragma once

#include "Server/Elements/Ped.h"

namespace Lumen3D
{

class CServerPlayer : public CServerPed
{
public:
    static constexpr size_t PLAYER_SYNC_BYTES = 48;

    explicit CServerPlayer(CNetObjectMgr* pManager);

    /// Moves the player and tells the clients that have it (packet 180).
    bool SetPosition(const CVector3D& vecPosition) override;
    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;

    // The player sync block of games other than the fourth, stored and forwarded unread.
    uint16_t m_usPlayerSyncWord = 0;
    uint8_t m_aucPlayerSyncBytes[PLAYER_SYNC_BYTES] = {};
    uint32_t m_uiPlayerSyncValue = 0;
    bool m_bPlayerSyncFlag = true;
    uint16_t m_usPlayerSyncTail = 4;

private:
    /// The driver's client syncs the vehicle it drives, unless a script forced another syncer on it.
    void TakeOverDrivenVehicle();
};

} // namespace Lumen3D
