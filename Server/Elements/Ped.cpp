// The ped's create part, existence (it follows its vehicle) and its packets.
#include "Server/Elements/Ped.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Server/Elements/ElementPackets.h"
#include "Server/Elements/Vehicle.h"

namespace Lumen3D
{

CServerPed::CServerPed(CNetObjectMgr* pManager) : CServerPhysical(pManager)
{
    m_iType = ELEMENT_PED;
}

bool CServerPed::WriteCreatePacket(Stream* pStream)
{
    return CServerEntity::WriteCreatePacket(pStream) && CBinaryWriter(pStream).WriteInt32(m_iPedType);
}

bool CServerPed::ReadCreatePacket(Stream* pStream)
{
    return CServerEntity::ReadCreatePacket(pStream) && CBinaryReader(pStream).ReadInt32(m_iPedType);
}

bool CServerPed::CanExistForMachine(CNetMachine* pMachine)
{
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
    CServerEntity::SetHeading(fHeading);
    m_fMatrixHeading = fHeading;
    m_fHeading = fHeading;
}

void CServerPed::SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t ucSeat, eVehicleEnteringState eState)
{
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

} // namespace Lumen3D
