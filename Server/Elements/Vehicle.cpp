// The vehicle's create part, occupants, removal and state-change packets.
#include "Server/Elements/Vehicle.h"

#include "Engine/Core/Context.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Server/Elements/ElementPackets.h"
#include "Server/Elements/Ped.h"
#include "Server/GTAServerManager.h"
#include "Server/VehicleColours.h"

#include <cstdlib>

namespace Lumen3D
{

namespace
{
// Bits of the flags word of the vehicle's create part.
constexpr uint32_t VEHICLE_CREATE_STRONG_GRIP = 1;
constexpr uint32_t VEHICLE_CREATE_RGB_COLOURS = 2;
constexpr uint32_t VEHICLE_CREATE_ENGINE = 4;
} // namespace

CServerVehicle::CServerVehicle(CNetObjectMgr* pManager) : CServerPhysical(pManager)
{
    m_iType = ELEMENT_VEHICLE;
}

bool CServerVehicle::WriteCreatePacket(Stream* pStream)
{
    if (!CServerEntity::WriteCreatePacket(pStream))
        return false;
    uint32_t uiFlags = (m_bStrongGrip ? VEHICLE_CREATE_STRONG_GRIP : 0) |
                       (m_bRGBColours ? VEHICLE_CREATE_RGB_COLOURS : 0) | (m_bEngine ? VEHICLE_CREATE_ENGINE : 0);
    CBinaryWriter Writer(pStream);
    if (!Writer.WriteUInt32(uiFlags) || !Writer.WriteUInt8(static_cast<uint8_t>(m_uiLockedStatus)))
        return false;
    if (m_bRGBColours)
        return Writer.Write(m_auiRGBColours);
    return Writer.Write(m_aucColours);
}

bool CServerVehicle::ReadCreatePacket(Stream* pStream)
{
    if (!CServerEntity::ReadCreatePacket(pStream))
        return false;
    CBinaryReader Reader(pStream);
    uint32_t uiFlags;
    uint8_t ucLocked;
    if (!Reader.ReadUInt32(uiFlags) || !Reader.ReadUInt8(ucLocked))
        return false;
    m_bStrongGrip = (uiFlags & VEHICLE_CREATE_STRONG_GRIP) != 0;
    m_bRGBColours = (uiFlags & VEHICLE_CREATE_RGB_COLOURS) != 0;
    m_bEngine = (uiFlags & VEHICLE_CREATE_ENGINE) != 0;
    m_uiLockedStatus = ucLocked;
    if (m_bRGBColours)
        return Reader.Read(m_auiRGBColours);
    return Reader.Read(m_aucColours);
}

CServerPed* CServerVehicle::GetOccupant(uint8_t ucSeat) const
{
    if (ucSeat >= MAX_SEATS)
        return nullptr;
    CServerPed* pPed = m_apOccupants[ucSeat].Get();
    // An entry goes stale as soon as the ped moves on; it is never cleared, only no longer believed.
    if (!pPed || pPed->m_iVehicleId != GetId() || pPed->m_ucSeat != ucSeat)
        return nullptr;
    return pPed;
}

void CServerVehicle::SetOccupant(uint8_t ucSeat, CServerPed* pPed)
{
    if (ucSeat < MAX_SEATS && m_apOccupants[ucSeat].Get() != pPed)
        m_apOccupants[ucSeat] = pPed;
}

bool CServerVehicle::HasOccupant() const
{
    for (uint8_t ucSeat = 0; ucSeat < MAX_SEATS; ++ucSeat)
    {
        if (GetOccupant(ucSeat))
            return true;
    }
    return false;
}

bool CServerVehicle::CanSendSync()
{
    return HasOccupant() && CServerPhysical::CanSendSync();
}

bool CServerVehicle::CanSendSync(CNetMachine* pMachine)
{
    return HasOccupant() && CServerPhysical::CanSendSync(pMachine);
}

void CServerVehicle::Remove()
{
    CNetObjectMgr* pManager = GetManager();
    if (pManager && !IsLocal())
    {
        int32_t iId = GetId();
        std::vector<Strong<CServerPed>> Inside;
        pManager->ForEachObject(ELEMENT_PED,
                                [&](CNetObject* pObject)
                                {
                                    auto* pPed = static_cast<CServerPed*>(pObject);
                                    if (pPed->m_eVehicleEnteringState == VEHICLE_ENTERING_INSIDE &&
                                        pPed->m_iVehicleId == iId)
                                        Inside.push_back(pPed);
                                });
        // Players and the peds of scripts outlive the vehicle; the game's own peds go with it.
        for (Strong<CServerPed>& pPed : Inside)
        {
            if (pPed->IsType(ELEMENT_PLAYER) || pPed->GetResource())
                pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_ENTERING_NONE);
            else
                pManager->DestroyObject(pPed.Get(), true, false);
        }
    }
    CServerPhysical::Remove();
}

void CServerVehicle::SetModelIndex(int32_t iModel)
{
    CServerEntity::SetModelIndex(iModel);
    // The new colours reach the clients with the next create record or colour change, not from here.
    RandomiseColours();
}

void CServerVehicle::RandomiseColours()
{
    auto* pManager = dynamic_cast<ROZOVizovaManager*>(GetManager());
    CVehicleColours* pColours = pManager ? pManager->GetVehicleColours() : nullptr;
    if (pColours == nullptr)
        return;
    const CVehicleColours::tDefinitionList& Definitions =
        pColours->FindDefinitions(static_cast<uint32_t>(m_iModelIndex));
    if (Definitions.empty())
    {
        if (Context* pContext = pManager->GetContext())
            pContext->LogWarn("Cannot randomise car colour %d!", m_iModelIndex);
        return;
    }
    uint32_t uiFirst = static_cast<uint32_t>(rand());
    uint32_t uiSecond = static_cast<uint32_t>(rand());
    const CVehicleColours::Definition& Chosen =
        Definitions[((2u * uiFirst) | (uiSecond & 1u)) % static_cast<uint32_t>(Definitions.size())];
    m_bRGBColours = Chosen.m_bRGB;
    for (size_t i = 0; i < 4; ++i)
    {
        if (Chosen.m_bRGB)
            m_auiRGBColours[i] = Chosen.m_uiColours[i];
        else
            m_aucColours[i] = static_cast<uint8_t>(Chosen.m_uiColours[i]);
    }
}

void CServerVehicle::ApplyColourChanges()
{
    CElementPacket Out(PACKET_VEHICLE_COLOURS, this);
    Out.Writer().WriteUInt8(m_bRGBColours ? 1 : 0);
    if (m_bRGBColours)
        Out.Writer().Write(m_auiRGBColours);
    else
        Out.Writer().Write(m_aucColours);
    Out.SendToRelated();
}

void CServerVehicle::Fix()
{
    m_fHealth = 1000.0f;
    CElementPacket Out(PACKET_VEHICLE_FIX, this);
    Out.SendToRelated();
}

void CServerVehicle::SetDoorsLocked(uint32_t uiStatus)
{
    if (uiStatus == m_uiLockedStatus)
        return;
    m_uiLockedStatus = uiStatus;
    CElementPacket Out(PACKET_VEHICLE_DOORS_LOCKED, this);
    Out.Writer().WriteUInt8(static_cast<uint8_t>(uiStatus));
    Out.SendToRelated();
}

void CServerVehicle::SetEngine(bool bOn)
{
    if (bOn == m_bEngine)
        return;
    m_bEngine = bOn;
    CElementPacket Out(PACKET_VEHICLE_ENGINE, this);
    Out.Writer().WriteUInt8(bOn ? 1 : 0);
    Out.SendToRelated();
}

} // namespace Lumen3D
