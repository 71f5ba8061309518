// The game's script events and the arguments each one carries.
#include "Server/GameEvents.h"

#include "Engine/Script/ArgumentArray.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"

#include <iterator>

namespace Lumen3D
{

namespace
{
// A name's position is its network event number, so there are 27 names for 0 to 26.
// GetIVNetworkEventName bounds lookups by std::size, so adding a name extends the accepted range.
const char* const IV_NETWORK_EVENT_NAMES[] = {
    "REQUEST_CONTROL_EVENT",       "GIVE_CONTROL_EVENT",
    "OBJECT_ID_FREED_EVENT",       "WEAPON_DAMAGE_EVENT",
    "REQUEST_PICKUP_EVENT",        "GAME_CLOCK_AND_WEATHER_EVENT",
    "RESURRECT_PLAYER_EVENT",      "RESURRECTED_LOCAL_PLAYER_EVENT",
    "GIVE_WEAPON_EVENT",           "REMOVE_WEAPON_EVENT",
    "REMOVE_ALL_WEAPONS_EVENT",    "VEHICLE_COMPONENT_CONTROL_EVENT",
    "REQUEST_FIRE_EVENT",          "START_FIRE_EVENT",
    "REQUEST_EXPLOSION_EVENT",     "START_EXPLOSION_EVENT",
    "START_PROJECTILE_EVENT",      "SESSION_SETTINGS_CHANGED_EVENT",
    "ALTER_WANTED_LEVEL_EVENT",    "CREATE_PICKUP_EVENT",
    "CHANGE_RADIO_STATION_EVENT",  "UPDATE_GPS_EVENT",
    "RAGDOLL_REQUEST_EVENT",       "MARK_AS_NO_LONGER_NEEDED_EVENT",
    "PLAYER_TAUNT_EVENT",          "DOOR_BREAK_EVENT",
    "HOST_VARIABLES_VERIFY_EVENT",
};

/// Triggers a plain event. The arguments hold their elements, so a handler may destroy them.
void Fire(CEventType* pType, const CArgumentArray& Arguments)
{
    // Trigger's result is not looked at; a plain event cannot be stopped.
    pType->Trigger(Arguments);
}

/// Triggers a plain event whose one argument is the ped.
void FireForPed(CEventType* pType, CNetObject* pPed)
{
    // The array is sized for exactly the one argument it gets.
    CArgumentArray Arguments(1);
    Arguments.AddObject(pPed);
    Fire(pType, Arguments);
}

/// Triggers a cancellable event; true when no handler prevented the default.
bool FireCancellable(CEventType* pType, const CArgumentArray& Arguments)
{
    // The flag starts false, so the default goes ahead unless Trigger sets it.
    bool bPrevented = false;
    pType->Trigger(Arguments, bPrevented);
    return !bPrevented;
}
} // namespace

// Each type gets a name, a description, an argument count and whether it can be cancelled. Each
// count equals the number of arguments its On method adds, for example 5 for OnPedWasted. Only
// entering and exiting a vehicle are cancellable, the two events raised through FireCancellable.
CGameEvents::CGameEvents(CEventHandlers* pEvents)
{
    m_pPedSpawn = pEvents->CreateEventType("OnPedSpawn", "Called when a ped is spawned.", 1, false);
    m_pPedWasted = pEvents->CreateEventType("OnPedWasted", "Called when a ped is wasted.", 5, false);
    m_pPedEnterVehicle =
        pEvents->CreateEventType("OnPedEnterVehicle", "Called when a ped is entering a vehicle.", 3, true);
    m_pPedExitVehicle =
        pEvents->CreateEventType("OnPedExitVehicle", "Called when a ped is exiting a vehicle.", 2, true);
    m_pPedFall = pEvents->CreateEventType("OnPedFall", "Called when a ped starts falling to floor", 4, false);
    m_pPedJump = pEvents->CreateEventType("OnPedJump", "Called when a ped starts jumping", 1, false);
    m_pPedCrouch = pEvents->CreateEventType("OnPedCrouch", "Called when a ped starts crouching", 1, false);
    m_pPedUncrouch = pEvents->CreateEventType("OnPedUncrouch", "Called when a ped starts uncrouching", 1, false);
    m_pPickupCollected = pEvents->CreateEventType("OnPickupCollected", "Called when a pickup is collected", 2, false);
    m_pAddIVNetworkEvent =
        pEvents->CreateEventType("OnAddIVNetworkEvent", "Called when IV adds a network event", 5, false);
    // Handlers bound to an element (or a client) hear of the events of that element.
    for (CEventType* pType : {m_pPedSpawn, m_pPedWasted, m_pPedEnterVehicle, m_pPedExitVehicle, m_pPedFall, m_pPedJump,
                              m_pPedCrouch, m_pPedUncrouch, m_pPickupCollected, m_pAddIVNetworkEvent})
        pType->m_iSourceIndex = 0;
}

const char* CGameEvents::GetIVNetworkEventName(uint8_t ucNumber)
{
    // For example, 0 gives "REQUEST_CONTROL_EVENT", 26 gives "HOST_VARIABLES_VERIFY_EVENT", and 27
    // or above gives null.
    return ucNumber < std::size(IV_NETWORK_EVENT_NAMES) ? IV_NETWORK_EVENT_NAMES[ucNumber] : nullptr;
}

void CGameEvents::OnPedSpawn(CNetObject* pPed)
{
    FireForPed(m_pPedSpawn, pPed);
}

void CGameEvents::OnPedWasted(CNetObject* pPed, CNetObject* pKiller, uint8_t ucFirst, uint8_t ucSecond,
                              CNetMachine* pClient)
{
    // Handlers get the arguments in this fixed order: ped, killer, the two numbers, then the
    // client.
    CArgumentArray Arguments(5);
    Arguments.AddObject(pPed);
    Arguments.AddObject(pKiller);
    // The byte is widened to a script number from 0 to 255.
    Arguments.AddNumber(static_cast<int32_t>(ucFirst));
    Arguments.AddNumber(static_cast<int32_t>(ucSecond));
    Arguments.AddObject(pClient);
    Fire(m_pPedWasted, Arguments);
}

bool CGameEvents::OnPedEnterVehicle(CNetObject* pPed, CNetObject* pVehicle, int32_t iNumber)
{
    CArgumentArray Arguments(3);
    Arguments.AddObject(pPed);
    Arguments.AddObject(pVehicle);
    Arguments.AddNumber(iNumber);
    // True means the ped may get in; a handler that prevented the default makes this false.
    return FireCancellable(m_pPedEnterVehicle, Arguments);
}

bool CGameEvents::OnPedExitVehicle(CNetObject* pPed, CNetObject* pVehicle)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pPed);
    Arguments.AddObject(pVehicle);
    // As for entering, false means a handler stopped the exit.
    return FireCancellable(m_pPedExitVehicle, Arguments);
}

void CGameEvents::OnPedFall(CNetObject* pPed, int32_t iFirst, int32_t iSecond, int8_t cThird)
{
    CArgumentArray Arguments(4);
    Arguments.AddObject(pPed);
    Arguments.AddNumber(iFirst);
    Arguments.AddNumber(iSecond);
    // Widening the signed byte keeps its sign, so -1 reaches scripts as -1 and not 255.
    Arguments.AddNumber(static_cast<int32_t>(cThird));
    Fire(m_pPedFall, Arguments);
}

void CGameEvents::OnPedJump(CNetObject* pPed)
{
    FireForPed(m_pPedJump, pPed);
}

void CGameEvents::OnPedCrouch(CNetObject* pPed)
{
    FireForPed(m_pPedCrouch, pPed);
}

void CGameEvents::OnPedUncrouch(CNetObject* pPed)
{
    FireForPed(m_pPedUncrouch, pPed);
}

void CGameEvents::OnPickupCollected(CNetObject* pPickup, CNetObject* pPed)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pPickup);
    Arguments.AddObject(pPed);
    Fire(m_pPickupCollected, Arguments);
}

void CGameEvents::OnAddIVNetworkEvent(CNetMachine* pClient, uint8_t ucNumber, const uint8_t* pFirst, size_t uiFirst,
                                      const uint8_t* pSecond, size_t uiSecond)
{
    CArgumentArray Arguments(5);
    Arguments.AddObject(pClient);
    Arguments.AddNumber(static_cast<int32_t>(ucNumber));
    // The name comes from the table, so a number past 26 has no name.
    Arguments.AddString(GetIVNetworkEventName(ucNumber));
    // An empty payload is passed as null rather than as zero bytes, so scripts test for null. The
    // pointer is not read when its size is 0.
    if (uiFirst == 0)
        Arguments.AddNull();
    else
        Arguments.AddBytes(pFirst, uiFirst);
    if (uiSecond == 0)
        Arguments.AddNull();
    else
        Arguments.AddBytes(pSecond, uiSecond);
    // Every payload is copied into Arguments before the event is raised.
    Fire(m_pAddIVNetworkEvent, Arguments);
}

} // namespace Lumen3D
