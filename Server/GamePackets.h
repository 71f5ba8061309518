/*
 * CGamePackets: the game packets through which a ped's syncer reports what its
 * ped does (getting in and out of vehicles, dying, jumping, crouching, falling,
 * collecting pickups and other actions that only the clients understand), a
 * vehicle's syncer switches its engine, and a client reports its camera's
 * interior or the fourth game's network events. Each packet is checked (the
 * element must exist, be of the right class and be synced by the sender; values
 * must be in range), raises its script event and is passed on to the clients.
 * Anything else is dropped with the packet table's rate-limited report.
 */
#pragma once

#include "Network/NetServerEvents.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CBinaryReader;
class CGameEvents;
class CNetMachine;
class CNetObject;
class CServerPed;
class CServerVehicle;
class Packet;
class ROZOVizova;

/// Game packet ids of the element actions clients report.
enum eGamePacketId : uint32_t
{
    PACKET_PED_ENTER_EXIT_VEHICLE = 106,
    PACKET_PED_WASTED = 107,
    PACKET_VEHICLE_TOGGLE = 121,
    PACKET_PED_FALL = 123,
    PACKET_PED_JUMP = 124,
    PACKET_PED_CROUCH = 125,
    PACKET_PED_UNCROUCH = 126,
    PACKET_PED_ACTION = 128,
    PACKET_PICKUP_COLLECTED = 132,
    PACKET_PED_ACTION_FLAG_A = 144,
    PACKET_PED_ACTION_FLAG_B = 145,
    PACKET_PED_ACTION_BYTES = 146,
    PACKET_PED_MOTION = 147,
    PACKET_PED_ACTION_SIGNAL = 148,
    PACKET_CAMERA_INTERIOR = 151,
    PACKET_IV_NETWORK_EVENT = 154,
};

/// Actions of packet 106.
enum ePedVehicleAction : uint8_t
{
    PED_VEHICLE_EXIT = 1,
    PED_VEHICLE_ENTER = 2,
    PED_VEHICLE_ENTER_PASSENGER = 3,
};

class CGamePackets
{
public:
    /// Registers the packets of verified clients.
    CGamePackets(ROZOVizova* pServer, CGameEvents* pEvents);

private:
    /// The ped of an id when the sender syncs it; null otherwise.
    CServerPed* FindSyncedPed(CNetMachine* pClient, int32_t iId) const;
    /// The vehicle of an id when the sender syncs it; null otherwise.
    CServerVehicle* FindSyncedVehicle(CNetMachine* pClient, int32_t iId) const;
    /// Sends to every client but the sender.
    void RelayToOthers(const Packet& Out, CNetMachine* pSender) const;

    bool OnEnterExitVehicle(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnWasted(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnEngine(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnVehicleToggle(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnFall(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    /// Packets 124 to 126: the ped's id alone; its event, then relayed to the others.
    template <uint32_t ID, void (CGameEvents::*EVENT)(CNetObject*)>
    bool OnSimpleAction(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    /// Packets 128, 144 to 146 and 148: the ped's id and a fixed number of bytes only the clients understand,
    /// relayed to the others as they are.
    template <uint32_t ID, size_t BYTES>
    bool OnRelayedAction(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnPickupCollected(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnMotion(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnCameraInterior(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnIVNetworkEvent(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);

    ROZOVizova* m_pServer;
    CGameEvents* m_pEvents;
};

} // namespace Lumen3D
