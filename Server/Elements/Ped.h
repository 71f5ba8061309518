// CServerPed: a person in the game world: health, armour, weapon and the
// vehicle it is entering, sitting in or leaving.
#pragma once

#include "Server/Elements/Physical.h"

namespace Lumen3D
{

class CServerVehicle;

/// Where a ped stands with respect to a vehicle.
enum eVehicleEnteringState : uint32_t
{
    VEHICLE_ENTERING_NONE = 0,
    VEHICLE_ENTERING_1 = 1,
    VEHICLE_ENTERING_2 = 2,
    VEHICLE_ENTERING_INSIDE = 3,
    VEHICLE_ENTERING_EXITING = 4,
};

class CServerPed : public CServerPhysical
{
public:
    explicit CServerPed(CNetObjectMgr* pManager);

    bool ReadCreatePacket(Stream* pStream) override;
    bool WriteCreatePacket(Stream* pStream) override;
    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;
    bool CanExistForMachine(CNetMachine* pMachine) override;
    void SetHeading(float fHeading) override;
    float GetHeading() override { return m_fHeading; }

    /// Puts the ped into (or, with none, takes it out of) a vehicle's seat and tells the clients (packet 101).
    void SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t ucSeat, eVehicleEnteringState eState);
    /// Gives a weapon and tells the clients (packet 129).
    void GiveWeapon(uint32_t uiWeapon, uint32_t uiAmmunition, bool bMakeCurrent);
    /// The ped has been spawned: raises "OnPedSpawn".
    void OnSpawned();

    int32_t m_iPedType = 0;
    float m_fMatrixHeading = 0.0f;
    float m_fHeading = 0.0f;
    float m_fHealth = 100.0f;
    float m_fArmour = 0.0f;
    uint8_t m_ucPedSyncByte = 0;
    eVehicleEnteringState m_eVehicleEnteringState = VEHICLE_ENTERING_NONE;
    int32_t m_iVehicleId = INVALID_NETWORK_ID;
    uint8_t m_ucSeat = 0;
    uint16_t m_usWeapon = 0;
    uint16_t m_usWeaponAmmunition = 0;
    uint16_t m_usWeaponClipAmmunition = 0;
    uint8_t m_ucWeaponState = 0;
    uint16_t m_usExtraSyncBlobLength = 0;
    uint8_t m_aucExtraSyncBlob[MAX_SYNC_BLOB] = {};

protected:
    /// The ped record as read, applied only once the whole record has read well.
    struct tPedSync
    {
        int32_t m_iSyncWord = 0;
        CVector3D m_vecPosition;
        CVector3D m_vecSyncVector;
        CVector3D m_vecVelocity;
        float m_fMatrixHeading = 0.0f;
        float m_fHeading = 0.0f;
        float m_fHealth = 0.0f;
        uint8_t m_ucState = 0;
        int32_t m_iVehicleId = INVALID_NETWORK_ID;
        uint8_t m_ucSeat = 0;
        uint16_t m_usWeapon = 0;
        uint16_t m_usGameBlobLength = 0;
        uint8_t m_aucGameBlob[MAX_SYNC_BLOB];
        uint16_t m_usAmmunition = 0;
        uint16_t m_usClipAmmunition = 0;
        uint8_t m_ucWeaponState = 0;
        float m_fArmour = 0.0f;
        uint8_t m_ucSyncByte = 0;
        uint16_t m_usExtraBlobLength = 0;
        uint8_t m_aucExtraBlob[MAX_SYNC_BLOB];
    };

    bool WritePedRecord(Stream* pStream) const;
    bool ReadPedRecord(CBinaryReader& Reader, tPedSync& Sync) const;
    /// Stores the record and seats the ped in the vehicle it names, when its syncer has that vehicle.
    void ApplyPedRecord(const tPedSync& Sync);
    /// The vehicle a ped record names, when it exists for the ped's syncer; null otherwise.
    CServerVehicle* FindSyncedVehicle(int32_t iVehicleId) const;
};

} // namespace Lumen3D
