// The player: its flags, its sync record and the position packet.
#include "Server/Elements/Player.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Server/Elements/ElementPackets.h"
#include "Server/Elements/Vehicle.h"

#include <cstring>

namespace Lumen3D
{

CServerPlayer::CServerPlayer(CNetObjectMgr* pManager) : CServerPed(pManager)
{
    m_iType = ELEMENT_PLAYER;
    SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
}

bool CServerPlayer::SetPosition(const CVector3D& vecPosition)
{
    // The base move comes first, then the new position goes out as PACKET_PLAYER_POSITION to
    // related machines; the result is true whatever the base call returned.
    CServerPed::SetPosition(vecPosition);
    CElementPacket Out(PACKET_PLAYER_POSITION, this);
    Out.Writer().Write(vecPosition);
    Out.SendToRelated();
    return true;
}

bool CServerPlayer::WriteSyncPacket(Stream* pStream)
{
    if (!CServerPed::WriteSyncPacket(pStream))
        return false;
    // In the fourth game the player sync ends with the ped record; other games append the player
    // block, which ReadSyncPacket reads back in the same order.
    if (IsFourthGame())
        return true;
    CBinaryWriter Writer(pStream);
    return Writer.WriteUInt16(m_usPlayerSyncWord) && Writer.WriteBytes(m_aucPlayerSyncBytes, PLAYER_SYNC_BYTES) &&
           Writer.WriteUInt32(m_uiPlayerSyncValue) && Writer.WriteBoolean(m_bPlayerSyncFlag) &&
           Writer.WriteUInt16(m_usPlayerSyncTail);
}

bool CServerPlayer::ReadSyncPacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    tPedSync Sync;
    // The ped record and then the player block are read into locals, and nothing is applied until
    // both have read, so a short player block leaves the ped unchanged too.
    if (!CNetObject::ReadSyncPacket(pStream) || !ReadPedRecord(Reader, Sync))
        return false;
    uint16_t usWord = 0, usTail = 0;
    uint8_t aucBytes[PLAYER_SYNC_BYTES];
    uint32_t uiValue = 0;
    bool bFlag = false;
    if (!IsFourthGame() && (!Reader.ReadUInt16(usWord) || !Reader.ReadBytes(aucBytes, PLAYER_SYNC_BYTES) ||
                            !Reader.ReadUInt32(uiValue) || !Reader.ReadBoolean(bFlag) || !Reader.ReadUInt16(usTail)))
        return false;
    // ApplyPedRecord must come first, because TakeOverDrivenVehicle reads the seat, vehicle id and
    // entering state it has just stored.
    ApplyPedRecord(Sync);
    TakeOverDrivenVehicle();
    if (IsFourthGame())
        return true;
    m_usPlayerSyncWord = usWord;
    memcpy(m_aucPlayerSyncBytes, aucBytes, PLAYER_SYNC_BYTES);
    m_uiPlayerSyncValue = uiValue;
    m_bPlayerSyncFlag = bFlag;
    m_usPlayerSyncTail = usTail;
    return true;
}

void CServerPlayer::TakeOverDrivenVehicle()
{
    // Only a ped inside the vehicle in seat 0 counts as its driver; passengers and peds still
    // entering or leaving never move the vehicle's syncer.
    if (m_ucSeat != 0 || m_eVehicleEnteringState != VEHICLE_ENTERING_INSIDE)
        return;
    CServerVehicle* pVehicle = FindSyncedVehicle(m_iVehicleId);
    // Nothing changes when the vehicle is not found for this syncer, already has this syncer, or
    // carries a forced syncer.
    if (pVehicle && pVehicle->GetSyncer() != GetSyncer() && !pVehicle->HasFlag(NETOBJECT_FORCED_SYNCER))
        pVehicle->SetSyncer(GetSyncer(), false);
}

} // namespace Lumen3D
