// The ped's create part and sync record, existence (it follows its vehicle) and
// its packets.
#include "Server/Elements/Ped.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Server/Elements/ElementPackets.h"
#include "Server/Elements/SyncValues.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GTAServerManager.h"
#include "Server/GameEvents.h"

#include <algorithm>

namespace Lumen3D
{

CServerPed::CServerPed(CNetObjectMgr* pManager) : CServerPhysical(pManager)
{
    // Only the type changes here; the replication flags stay as the base constructors set them.
    m_iType = ELEMENT_PED;
}

bool CServerPed::WriteCreatePacket(Stream* pStream)
{
    // The ped type (int32) follows the entity's create fields, so ReadCreatePacket reads it at the
    // same point.
    return CServerEntity::WriteCreatePacket(pStream) && CBinaryWriter(pStream).WriteInt32(m_iPedType);
}

bool CServerPed::ReadCreatePacket(Stream* pStream)
{
    return CServerEntity::ReadCreatePacket(pStream) && CBinaryReader(pStream).ReadInt32(m_iPedType);
}

bool CServerPed::WritePedRecord(Stream* pStream) const
{
    // Field order here is the wire format ReadPedRecord parses: sync word, position taken from the
    // matrix, sync vector, velocity, both headings, health, entering state, vehicle id, seat,
    // weapon, then a game-dependent part, then weapon state, armour, sync byte and an optional
    // extra blob.
    CBinaryWriter Writer(pStream);
    bool bOk = Writer.WriteInt32(m_iPedSyncWord) && Writer.WriteSingle(m_Matrix.m[12]) &&
               Writer.WriteSingle(m_Matrix.m[13]) && Writer.WriteSingle(m_Matrix.m[14]) &&
               Writer.Write(m_vecPedSyncVector) && Writer.Write(m_vecVelocity) &&
               Writer.WriteSingle(m_fMatrixHeading) && Writer.WriteSingle(m_fHeading) &&
               Writer.WriteSingle(m_fHealth) && Writer.WriteUInt8(static_cast<uint8_t>(m_eVehicleEnteringState)) &&
               Writer.WriteInt32(m_iVehicleId) && Writer.WriteUInt8(m_ucSeat) && Writer.WriteUInt16(m_usWeapon);
    if (!bOk)
        return false;
    if (IsFourthGame())
    {
        // An out-of-range length is sent as 0 with no bytes, so the record never claims more than
        // the array holds.
        uint16_t usLength = m_usGameSyncBlobLength <= MAX_SYNC_BLOB ? m_usGameSyncBlobLength : 0;
        if (!Writer.WriteUInt16(usLength) || !Writer.WriteBytes(m_aucGameSyncBlob, usLength))
            return false;
    }
    else if (!Writer.WriteUInt16(m_usWeaponAmmunition) || !Writer.WriteUInt16(m_usWeaponClipAmmunition))
        return false;
    // The flag byte is 1 only for a length from 1 to MAX_SYNC_BLOB; with length 0 the record ends
    // after the flag. A length of 10 sends flag 1, the length 10 and ten bytes.
    bool bExtra = m_usExtraSyncBlobLength >= 1 && m_usExtraSyncBlobLength <= MAX_SYNC_BLOB;
    if (!Writer.WriteUInt8(m_ucWeaponState) || !Writer.WriteSingle(m_fArmour) || !Writer.WriteUInt8(m_ucPedSyncByte) ||
        !Writer.WriteUInt8(bExtra ? 1 : 0))
        return false;
    return !bExtra || (Writer.WriteUInt16(m_usExtraSyncBlobLength) &&
                       Writer.WriteBytes(m_aucExtraSyncBlob, m_usExtraSyncBlobLength));
}

// Parses into Sync only, leaving the ped untouched, and fails on a short stream, a non-finite
// float, a state past VEHICLE_ENTERING_EXITING or a blob length over MAX_SYNC_BLOB.
bool CServerPed::ReadPedRecord(CBinaryReader& Reader, tPedSync& Sync) const
{
    if (!Reader.ReadInt32(Sync.m_iSyncWord) || !ReadFinite(Reader, Sync.m_vecPosition) ||
        !ReadFinite(Reader, Sync.m_vecSyncVector) || !ReadFinite(Reader, Sync.m_vecVelocity) ||
        !ReadFinite(Reader, Sync.m_fMatrixHeading) || !ReadFinite(Reader, Sync.m_fHeading) ||
        !ReadFinite(Reader, Sync.m_fHealth) || !Reader.ReadUInt8(Sync.m_ucState) ||
        Sync.m_ucState > VEHICLE_ENTERING_EXITING || !Reader.ReadInt32(Sync.m_iVehicleId) ||
        !Reader.ReadUInt8(Sync.m_ucSeat) || !Reader.ReadUInt16(Sync.m_usWeapon))
        return false;
    // A blob longer than the field can hold is refused rather than stored: nothing could ever send it on.
    if (IsFourthGame())
    {
        if (!Reader.ReadUInt16(Sync.m_usGameBlobLength) || Sync.m_usGameBlobLength > MAX_SYNC_BLOB ||
            !Reader.ReadBytes(Sync.m_aucGameBlob, Sync.m_usGameBlobLength))
            return false;
    }
    else if (!Reader.ReadUInt16(Sync.m_usAmmunition) || !Reader.ReadUInt16(Sync.m_usClipAmmunition))
        return false;
    uint8_t ucExtra;
    if (!Reader.ReadUInt8(Sync.m_ucWeaponState) || !ReadFinite(Reader, Sync.m_fArmour) ||
        !Reader.ReadUInt8(Sync.m_ucSyncByte) || !Reader.ReadUInt8(ucExtra))
        return false;
    // Cleared before the flag is checked, so a record without the extra blob applies a zero
    // length; any nonzero flag byte counts as present.
    Sync.m_usExtraBlobLength = 0;
    if (ucExtra == 0)
        return true;
    return Reader.ReadUInt16(Sync.m_usExtraBlobLength) && Sync.m_usExtraBlobLength <= MAX_SYNC_BLOB &&
           Reader.ReadBytes(Sync.m_aucExtraBlob, Sync.m_usExtraBlobLength);
}

CServerVehicle* CServerPed::FindSyncedVehicle(int32_t iVehicleId) const
{
    // Returns null when the id is invalid or there is no manager or syncer; otherwise the object
    // must exist, be a vehicle and be created for the syncer.
    if (iVehicleId == INVALID_NETWORK_ID || !GetManager() || !GetSyncer())
        return nullptr;
    CNetObject* pObject = GetManager()->GetObjectFromId(iVehicleId);
    // A client can only sit its ped in a vehicle it has: it cannot reach into the others' world.
    if (!pObject || !pObject->IsType(ELEMENT_VEHICLE) || !pObject->IsCreatedFor(GetSyncer()))
        return nullptr;
    return static_cast<CServerVehicle*>(pObject);
}

void CServerPed::ApplyPedRecord(const tPedSync& Sync)
{
    // Copies every received field onto the ped; the blob arrays are copied only for their received
    // length, which ReadPedRecord has bounded.
    m_iPedSyncWord = Sync.m_iSyncWord;
    m_vecPedSyncVector = Sync.m_vecSyncVector;
    m_vecVelocity = Sync.m_vecVelocity;
    m_fMatrixHeading = Sync.m_fMatrixHeading;
    m_fHeading = Sync.m_fHeading;
    // The rotation follows the heading, the position is the one received; no packet goes out for either.
    CServerEntity::SetHeading(Sync.m_fMatrixHeading);
    CServerEntity::SetPosition(Sync.m_vecPosition);
    m_fHealth = Sync.m_fHealth;
    m_eVehicleEnteringState = static_cast<eVehicleEnteringState>(Sync.m_ucState);
    m_iVehicleId = Sync.m_iVehicleId;
    m_ucSeat = Sync.m_ucSeat;
    m_usWeapon = Sync.m_usWeapon;
    // Only the part the record carried for this game is copied; the other game's fields keep their
    // old values.
    if (IsFourthGame())
    {
        m_usGameSyncBlobLength = Sync.m_usGameBlobLength;
        std::copy_n(Sync.m_aucGameBlob, Sync.m_usGameBlobLength, m_aucGameSyncBlob);
    }
    else
    {
        m_usWeaponAmmunition = Sync.m_usAmmunition;
        m_usWeaponClipAmmunition = Sync.m_usClipAmmunition;
    }
    m_ucWeaponState = Sync.m_ucWeaponState;
    m_fArmour = Sync.m_fArmour;
    m_ucPedSyncByte = Sync.m_ucSyncByte;
    m_usExtraSyncBlobLength = Sync.m_usExtraBlobLength;
    std::copy_n(Sync.m_aucExtraBlob, Sync.m_usExtraBlobLength, m_aucExtraSyncBlob);
    // The seat test keeps SetOccupant in range; a seat of MAX_SEATS or above, or a vehicle that
    // FindSyncedVehicle rejects, leaves every vehicle as it is.
    if (Sync.m_ucSeat < CServerVehicle::MAX_SEATS)
    {
        if (CServerVehicle* pVehicle = FindSyncedVehicle(Sync.m_iVehicleId))
            pVehicle->SetOccupant(Sync.m_ucSeat, this);
    }
}

bool CServerPed::WriteSyncPacket(Stream* pStream)
{
    return CNetObject::WriteSyncPacket(pStream) && WritePedRecord(pStream);
}

bool CServerPed::ReadSyncPacket(Stream* pStream)
{
    // The whole ped record is read into a local tPedSync before applying, so a record that fails
    // part way changes none of the ped's fields.
    CBinaryReader Reader(pStream);
    tPedSync Sync;
    if (!CNetObject::ReadSyncPacket(pStream) || !ReadPedRecord(Reader, Sync))
        return false;
    ApplyPedRecord(Sync);
    return true;
}

bool CServerPed::CanExistForMachine(CNetMachine* pMachine)
{
    // While the vehicle id names a registered object, the ped exists for a machine exactly when
    // that vehicle is created for it; an unknown or unregistered id falls back to
    // CServerPhysical's rule.
    if (m_iVehicleId != INVALID_NETWORK_ID && GetManager())
    {
        CNetObject* pVehicle = GetManager()->GetObjectFromId(m_iVehicleId);
        if (pVehicle && pVehicle->HasFlag(NETOBJECT_REGISTERED))
            return pVehicle->IsCreatedFor(pMachine);
    }
    return CServerPhysical::CanExistForMachine(pMachine);
}

void CServerPed::SetHeading(float fHeading)
{
    // Keeps both heading fields equal to the matrix heading, so the next ped record sends the new
    // value.
    CServerEntity::SetHeading(fHeading);
    m_fMatrixHeading = fHeading;
    m_fHeading = fHeading;
}

void CServerPed::SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t ucSeat, eVehicleEnteringState eState)
{
    // A null vehicle stores INVALID_NETWORK_ID and keeps the old seat, though the packet still
    // carries ucSeat. The packet holds the element id, vehicle id, seat and state, in that order.
    m_eVehicleEnteringState = eState;
    m_iVehicleId = pVehicle ? pVehicle->GetId() : INVALID_NETWORK_ID;
    if (pVehicle)
    {
        m_ucSeat = ucSeat;
        // The syncer needs the vehicle before it can be told the ped sits in it.
        if (GetSyncer() && GetManager())
            GetManager()->CreateObjectsAsNeeded(GetSyncer(), ELEMENT_VEHICLE);
    }
    CElementPacket Out(PACKET_PED_VEHICLE_STATE, this);
    Out.Writer().WriteInt32(m_iVehicleId);
    Out.Writer().WriteUInt8(ucSeat);
    Out.Writer().WriteUInt8(static_cast<uint8_t>(eState));
    Out.SendToRelated();
}

void CServerPed::GiveWeapon(uint32_t uiWeapon, uint32_t uiAmmunition, bool bMakeCurrent)
{
    // Only with bMakeCurrent do the stored weapon and ammunition change, cut to 16 bits (70000
    // rounds is kept as 4464), while the packet always carries the full 32-bit values and the
    // flag.
    if (bMakeCurrent)
    {
        m_usWeapon = static_cast<uint16_t>(uiWeapon);
        m_usWeaponAmmunition = static_cast<uint16_t>(uiAmmunition);
    }
    CElementPacket Out(PACKET_GIVE_WEAPON, this);
    Out.Writer().WriteUInt32(uiWeapon);
    Out.Writer().WriteUInt32(uiAmmunition);
    Out.Writer().WriteUInt8(bMakeCurrent ? 1 : 0);
    Out.SendToRelated();
}

void CServerPed::OnSpawned()
{
    // Every element class is made by the game manager's factory.
    auto* pManager = static_cast<ROZOVizovaManager*>(GetManager());
    // Does nothing when the manager or its game events are missing.
    if (pManager && pManager->GetGameEvents())
        pManager->GetGameEvents()->OnPedSpawn(this);
}

} // namespace Lumen3D
