// CGameEvents: the script events of the game's elements: peds spawning, dying,
// getting in and out of vehicles, jumping, crouching and falling, pickups being
// collected, and the fourth game's own network events. Made through the
// resource manager's event system when the game server is built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CEventHandlers;
class CEventType;
class CNetMachine;
class CNetObject;

class CGameEvents
{
public:
    explicit CGameEvents(CEventHandlers* pEvents);

    /// "OnPedSpawn" (ped).
    void OnPedSpawn(CNetObject* pPed);
    /// "OnPedWasted" (ped, killer or null, two numbers, client).
    void OnPedWasted(CNetObject* pPed, CNetObject* pKiller, uint8_t ucFirst, uint8_t ucSecond, CNetMachine* pClient);
    /// "OnPedEnterVehicle" (ped, vehicle, number); false when a handler prevented the default.
    bool OnPedEnterVehicle(CNetObject* pPed, CNetObject* pVehicle, int32_t iNumber);
    /// "OnPedExitVehicle" (ped, vehicle or null); false when a handler prevented the default.
    bool OnPedExitVehicle(CNetObject* pPed, CNetObject* pVehicle);
    /// "OnPedFall" (ped, three numbers).
    void OnPedFall(CNetObject* pPed, int32_t iFirst, int32_t iSecond, int8_t cThird);
    /// "OnPedJump" (ped).
    void OnPedJump(CNetObject* pPed);
    /// "OnPedCrouch" (ped).
    void OnPedCrouch(CNetObject* pPed);
    /// "OnPedUncrouch" (ped).
    void OnPedUncrouch(CNetObject* pPed);
    /// "OnPickupCollected" (pickup, ped).
    void OnPickupCollected(CNetObject* pPickup, CNetObject* pPed);
    /// "OnAddIVNetworkEvent" (client, number, name, data or null, data or null).
    void OnAddIVNetworkEvent(CNetMachine* pClient, uint8_t ucNumber, const uint8_t* pFirst, size_t uiFirst,
                             const uint8_t* pSecond, size_t uiSecond);

    /// The name of one of the fourth game's network events (0..26), or null.
    static const char* GetIVNetworkEventName(uint8_t ucNumber);

private:
    CEventType* m_pPedSpawn;
    CEventType* m_pPedWasted;
    CEventType* m_pPedEnterVehicle;
    CEventType* m_pPedExitVehicle;
    CEventType* m_pPedFall;
    CEventType* m_pPedJump;
    CEventType* m_pPedCrouch;
    CEventType* m_pPedUncrouch;
    CEventType* m_pPickupCollected;
    CEventType* m_pAddIVNetworkEvent;
};

} // namespace Lumen3D
