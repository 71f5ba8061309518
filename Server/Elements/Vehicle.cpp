// The vehicle's create part and sync record, occupants, removal and
// state-change packets.
#include "Server/Elements/Vehicle.h"

#include "Engine/Core/Context.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Server/Elements/ElementPackets.h"
#include "Server/Elements/Ped.h"
#include "Server/Elements/SyncValues.h"
#include "Server/GTAServerManager.h"
#include "Server/VehicleColours.h"

#include <algorithm>
#include <cstdlib>

namespace Lumen3D
{

namespace
{
// Bits of the flags word of the vehicle's create part.
constexpr uint32_t VEHICLE_CREATE_STRONG_GRIP = 1;
constexpr uint32_t VEHICLE_CREATE_RGB_COLOURS = 2;
constexpr uint32_t VEHICLE_CREATE_ENGINE = 4;
// Damage block kinds: a full word of door, light and panel states with the wheels, or two wheels in one byte.
constexpr uint8_t DAMAGE_KIND_MASK = 3;
constexpr uint8_t DAMAGE_FULL = 1;
constexpr uint8_t DAMAGE_WHEELS = 2;
// The optional pair of floats at the end of the record.
constexpr uint8_t SYNC_EXTRAS_PAIR = 1;
} // namespace

CServerVehicle::CServerVehicle(CNetObjectMgr* pManager) : CServerPhysical(pManager)
{
    m_iType = ELEMENT_VEHICLE;
}

bool CServerVehicle::WriteCreatePacket(Stream* pStream)
{
    // The vehicle's part follows the entity's: a flags word packing grip, colour mode and engine,
    // the lock status as one byte, then one colour array.
    if (!CServerEntity::WriteCreatePacket(pStream))
        return false;
    uint32_t uiFlags = (m_bStrongGrip ? VEHICLE_CREATE_STRONG_GRIP : 0) |
                       (m_bRGBColours ? VEHICLE_CREATE_RGB_COLOURS : 0) | (m_bEngine ? VEHICLE_CREATE_ENGINE : 0);
    CBinaryWriter Writer(pStream);
    if (!Writer.WriteUInt32(uiFlags) || !Writer.WriteUInt8(static_cast<uint8_t>(m_uiLockedStatus)))
        return false;
    // The RGB flag picks which array follows, four 32-bit RGB values or four palette bytes, and
    // ReadCreatePacket picks the same way.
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
    // The flags are stored before the colours are read because m_bRGBColours decides which array
    // the next bytes fill.
    m_bStrongGrip = (uiFlags & VEHICLE_CREATE_STRONG_GRIP) != 0;
    m_bRGBColours = (uiFlags & VEHICLE_CREATE_RGB_COLOURS) != 0;
    m_bEngine = (uiFlags & VEHICLE_CREATE_ENGINE) != 0;
    m_uiLockedStatus = ucLocked;
    if (m_bRGBColours)
        return Reader.Read(m_auiRGBColours);
    return Reader.Read(m_aucColours);
}

bool CServerVehicle::WriteDamage(CBinaryWriter& Writer) const
{
    // Kind 1 writes five bytes: the damage word with its low two bits replaced by the kind, then
    // the wheel byte. Kind 2 writes one byte with the low wheel nibble in bits 2 to 5, so wheels
    // 0x0B give (0x0B << 2) | 2 = 0x2E. Kinds 0 and 3 write the kind alone.
    uint8_t ucKind = m_ucDamageKind & DAMAGE_KIND_MASK;
    if (ucKind == DAMAGE_FULL)
        return Writer.WriteUInt32((m_uiDamageWord & ~uint32_t{DAMAGE_KIND_MASK}) | ucKind) &&
               Writer.WriteUInt8(m_ucWheelStates);
    if (ucKind == DAMAGE_WHEELS)
        return Writer.WriteUInt8(static_cast<uint8_t>(ucKind | ((m_ucWheelStates & 0x0F) << 2)));
    return Writer.WriteUInt8(ucKind);
}

bool CServerVehicle::ReadDamage(CBinaryReader& Reader, uint8_t& ucKind, uint32_t& uiWord, uint8_t& ucWheels)
{
    uint8_t ucFirst;
    if (!Reader.ReadUInt8(ucFirst))
        return false;
    // The first byte always carries the kind; for kind 1 it is also the low byte of the
    // little-endian damage word, so bytes 01 10 00 00 build 0x00001001. For kind 2 the high wheel
    // nibble passed in is kept, so wheels 0xA0 with byte 0x2E become 0xAB.
    ucKind = ucFirst & DAMAGE_KIND_MASK;
    if (ucKind == DAMAGE_FULL)
    {
        uint8_t aucRest[3];
        if (!Reader.ReadBytes(aucRest, sizeof(aucRest)) || !Reader.ReadUInt8(ucWheels))
            return false;
        uiWord = ucFirst | (uint32_t{aucRest[0]} << 8) | (uint32_t{aucRest[1]} << 16) | (uint32_t{aucRest[2]} << 24);
    }
    else if (ucKind == DAMAGE_WHEELS)
        ucWheels = static_cast<uint8_t>((ucWheels & 0xF0) | ((ucFirst >> 2) & 0x0F));
    // Kinds 0 and 3, and kind 2 for the word, leave the outputs exactly as the caller passed them
    // in.
    return true;
}

bool CServerVehicle::WriteSyncPacket(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    // This part is shared by all games: base part, physical record, the sync flag as a 32-bit 0 or
    // 1, health and the three values. The fourth game's record stops after them.
    if (!CNetObject::WriteSyncPacket(pStream) || !WritePhysicalRecord(pStream) ||
        !Writer.WriteUInt32(m_bVehicleSyncFlag ? 1 : 0) || !Writer.WriteSingle(m_fHealth) ||
        !Writer.Write(m_auiVehicleSyncValues))
        return false;
    if (IsFourthGame())
        return true;
    if (!Writer.WriteBoolean(m_bSyncFlagByte) || !Writer.WriteUInt32(m_uiSyncWord) || !WriteDamage(Writer) ||
        !Writer.WriteUInt8(m_ucSyncExtrasFlags))
        return false;
    // The two extra floats are written only when SYNC_EXTRAS_PAIR is set in the extras flags, and
    // ReadSyncPacket reads them on the same condition.
    return !(m_ucSyncExtrasFlags & SYNC_EXTRAS_PAIR) || Writer.Write(m_afSyncExtras);
}

bool CServerVehicle::ReadSyncPacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    tPhysicalSync Physical;
    uint32_t uiFlags, auiValues[3];
    float fHealth;
    // Every value is read into locals and stored only after the whole record has read well, so a
    // short or non-finite record changes nothing.
    if (!CNetObject::ReadSyncPacket(pStream) || !ReadPhysicalRecord(Reader, Physical) || !Reader.ReadUInt32(uiFlags) ||
        !ReadFinite(Reader, fHealth) || !Reader.ReadUInt32(auiValues[0]) || !Reader.ReadUInt32(auiValues[1]) ||
        !Reader.ReadUInt32(auiValues[2]))
        return false;
    // The locals start from the stored values, so in the fourth game, and for damage fields
    // ReadDamage leaves alone, the stores below write back what was already there.
    bool bFlagByte = m_bSyncFlagByte;
    uint32_t uiWord = m_uiSyncWord, uiDamageWord = m_uiDamageWord;
    uint8_t ucKind = m_ucDamageKind, ucWheels = m_ucWheelStates, ucExtras = m_ucSyncExtrasFlags;
    float afExtras[2] = {m_afSyncExtras[0], m_afSyncExtras[1]};
    if (!IsFourthGame())
    {
        if (!Reader.ReadBoolean(bFlagByte) || !Reader.ReadUInt32(uiWord) ||
            !ReadDamage(Reader, ucKind, uiDamageWord, ucWheels) || !Reader.ReadUInt8(ucExtras))
            return false;
        // Without the pair bit the previous extras are kept.
        if ((ucExtras & SYNC_EXTRAS_PAIR) && (!ReadFinite(Reader, afExtras[0]) || !ReadFinite(Reader, afExtras[1])))
            return false;
    }
    ApplyPhysicalRecord(Physical);
    // Only bit 0 of the flags word is kept.
    m_bVehicleSyncFlag = (uiFlags & 1) != 0;
    m_fHealth = fHealth;
    std::copy_n(auiValues, 3, m_auiVehicleSyncValues);
    m_bSyncFlagByte = bFlagByte;
    m_uiSyncWord = uiWord;
    m_ucDamageKind = ucKind;
    m_uiDamageWord = uiDamageWord;
    m_ucWheelStates = ucWheels;
    m_ucSyncExtrasFlags = ucExtras;
    std::copy_n(afExtras, 2, m_afSyncExtras);
    return true;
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
    // Seats from 9 up are ignored, null clears the entry, and the same ped is not assigned again.
    if (ucSeat < MAX_SEATS && m_apOccupants[ucSeat].Get() != pPed)
        m_apOccupants[ucSeat] = pPed;
}

bool CServerVehicle::HasOccupant() const
{
    // This goes through GetOccupant, so entries whose ped has left or changed seats do not count.
    for (uint8_t ucSeat = 0; ucSeat < MAX_SEATS; ++ucSeat)
    {
        if (GetOccupant(ucSeat))
            return true;
    }
    return false;
}

bool CServerVehicle::CanSendSync()
{
    // An empty vehicle sends no sync whatever the base allows; HasOccupant runs first, and the
    // base check is skipped when it is false.
    return HasOccupant() && CServerPhysical::CanSendSync();
}

bool CServerVehicle::CanSendSync(CNetMachine* pMachine)
{
    // The same rule applies to a single machine.
    return HasOccupant() && CServerPhysical::CanSendSync(pMachine);
}

void CServerVehicle::Remove()
{
    CNetObjectMgr* pManager = GetManager();
    // Occupants are handled only for non-local vehicles with a manager, while the base removal at
    // the end runs in every case.
    if (pManager && !IsLocal())
    {
        int32_t iId = GetId();
        std::vector<Strong<CServerPed>> Inside;
        // Peds are found by their own state (inside and naming this vehicle's id), not by the seat
        // table, so peds entering or exiting are left alone. They are gathered first and handled
        // after the walk, so the walk never meets a ped changed or destroyed inside it.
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
    // A manager of another type, or one without a colour table, leaves the colours unchanged.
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
    // The index comes from two rand() calls: the first is doubled and the second's low bit is
    // added. For example, 5 and 8 give (10 | 0) = 10, and with four definitions 10 % 4 = 2.
    uint32_t uiFirst = static_cast<uint32_t>(rand());
    uint32_t uiSecond = static_cast<uint32_t>(rand());
    const CVehicleColours::Definition& Chosen =
        Definitions[((2u * uiFirst) | (uiSecond & 1u)) % static_cast<uint32_t>(Definitions.size())];
    // Only the array for the chosen mode is filled, so the other keeps its old values, and palette
    // colours keep just the low byte.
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
    // The mode byte goes first, then the matching array, the same choice the create part makes.
    Out.Writer().WriteUInt8(m_bRGBColours ? 1 : 0);
    if (m_bRGBColours)
        Out.Writer().Write(m_auiRGBColours);
    else
        Out.Writer().Write(m_aucColours);
    Out.SendToRelated();
}

void CServerVehicle::Fix()
{
    // Health returns to the value a new vehicle starts with, and no further data is written into
    // the packet.
    m_fHealth = 1000.0f;
    CElementPacket Out(PACKET_VEHICLE_FIX, this);
    Out.SendToRelated();
}

void CServerVehicle::SetDoorsLocked(uint32_t uiStatus)
{
    // An unchanged status sends nothing; the comparison uses all 32 bits, though only the low byte
    // is sent.
    if (uiStatus == m_uiLockedStatus)
        return;
    m_uiLockedStatus = uiStatus;
    CElementPacket Out(PACKET_VEHICLE_DOORS_LOCKED, this);
    Out.Writer().WriteUInt8(static_cast<uint8_t>(uiStatus));
    Out.SendToRelated();
}

void CServerVehicle::SetEngine(bool bOn)
{
    // As with the doors, no packet is sent when the engine is already in the requested state.
    if (bOn == m_bEngine)
        return;
    m_bEngine = bOn;
    CElementPacket Out(PACKET_VEHICLE_ENGINE, this);
    Out.Writer().WriteUInt8(bOn ? 1 : 0);
    Out.SendToRelated();
}

} // namespace Lumen3D
