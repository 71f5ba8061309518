// CServerVehicle: a car, bike, boat or aircraft: health, colours, doors,
// engine, damage and the peds in its seats. Its sync is sent only while
// someone sits in it.
#pragma once

#include "Engine/Objects/Weak.h"
#include "Server/Elements/Ped.h"
#include "Server/Elements/Physical.h"

#include <array>

namespace Lumen3D
{

class CBinaryWriter;

class CServerVehicle : public CServerPhysical
{
public:
    static constexpr uint8_t MAX_SEATS = 9;

    explicit CServerVehicle(CNetObjectMgr* pManager);

    void Remove() override;
    bool ReadCreatePacket(Stream* pStream) override;
    bool WriteCreatePacket(Stream* pStream) override;
    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;
    bool CanSendSync() override;
    bool CanSendSync(CNetMachine* pMachine) override;
    void SetModelIndex(int32_t iModel) override;

    /// The ped in a seat while it still sits there; null for an empty seat or one above 8.
    CServerPed* GetOccupant(uint8_t ucSeat) const;
    /// Records the ped the sync of a ped placed in a seat.
    void SetOccupant(uint8_t ucSeat, CServerPed* pPed);
    /// Draws one of the model's colour combinations from the table; a model without any keeps its colours.
    void RandomiseColours();
    /// Sends the colours in force (packet 117).
    void ApplyColourChanges();
    /// Repairs the vehicle and tells the clients (packet 118).
    void Fix();
    /// Locks or unlocks the doors, telling the clients when it changes (packet 119).
    void SetDoorsLocked(uint32_t uiStatus);
    /// Switches the engine, telling the clients when it changes (packet 120).
    void SetEngine(bool bOn);

    float m_fHealth = 1000.0f;
    uint32_t m_auiVehicleSyncValues[3] = {};
    bool m_bVehicleSyncFlag = false;
    bool m_bStrongGrip = false;
    bool m_bEngine = false;
    bool m_bVehicleToggle = false;
    std::array<uint8_t, 4> m_aucColours = {};
    bool m_bRGBColours = false;
    std::array<uint32_t, 4> m_auiRGBColours = {};
    uint32_t m_uiLockedStatus = 1;
    bool m_bSyncFlagByte = false;
    uint32_t m_uiSyncWord = 0;
    /// Damage kind (0..3), the damage word of kind 1 (its low two bits are the kind: door, light and panel
    /// states above them) and four 2-bit wheel states.
    uint8_t m_ucDamageKind = 0;
    uint32_t m_uiDamageWord = 0;
    uint8_t m_ucWheelStates = 0;
    uint8_t m_ucSyncExtrasFlags = 0;
    float m_afSyncExtras[2] = {};

private:
    bool WriteDamage(CBinaryWriter& Writer) const;
    /// Reads the damage block into the three damage fields given.
    static bool ReadDamage(CBinaryReader& Reader, uint8_t& ucKind, uint32_t& uiWord, uint8_t& ucWheels);
    /// Whether any seat still holds its ped.
    bool HasOccupant() const;

    Weak<CServerPed> m_apOccupants[MAX_SEATS];
};

} // namespace Lumen3D
