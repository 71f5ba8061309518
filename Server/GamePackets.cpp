// The game packets of ped and vehicle syncers: their checks, script events and
// relays. A sender may only speak for the elements it syncs.
#include "Server/GamePackets.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Multiplayer/PacketTable.h"
#include "Server/Elements/SyncValues.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GTAServer.h"
#include "Server/GameEvents.h"

#include <vector>

namespace Lumen3D
{

namespace
{
// The fourth game's network events are numbered 0 to 26; their data blocks stay small.
constexpr uint8_t MAX_IV_NETWORK_EVENT = 26;
// The upper bound for each of packet 154's two length-prefixed blocks. A longer length fails the
// packet before any allocation.
constexpr uint16_t MAX_IV_EVENT_DATA = 1024;
// Kinds of packet 147 and the range of the factor it carries.
constexpr uint8_t MOTION_FACTOR_ONLY = 1;
// Kind 1 carries only the factor; kind 2 carries two vectors before it. No other kind is accepted.
constexpr uint8_t MOTION_WITH_VECTORS = 2;
// The factor must be above 0 and at most 2.
constexpr float MAX_MOTION_FACTOR = 2.0f;

// Reads a 16-bit length, then that many bytes. The length is checked before resize, so one block
// never allocates more than 1024 bytes. A length of 0 gives an empty block.
bool ReadBlock(CBinaryReader& Reader, std::vector<uint8_t>& Block)
{
    uint16_t usLength;
    if (!Reader.ReadUInt16(usLength) || usLength > MAX_IV_EVENT_DATA)
        return false;
    Block.resize(usLength);
    return Reader.ReadBytes(Block.data(), usLength);
}
} // namespace

CGamePackets::CGamePackets(ROZOVizova* pServer, CGameEvents* pEvents) : m_pServer(pServer), m_pEvents(pEvents)
{
    CPacketTable& Table = pServer->GetPacketTable();
    // Every handler is registered for verified clients only; the table does not dispatch these
    // packets from clients at earlier stages.
    const eClientStage VERIFIED = CLIENT_STAGE_VERIFIED;
    Table.Register<&CGamePackets::OnEnterExitVehicle>(VERIFIED, PACKET_PED_ENTER_EXIT_VEHICLE, "vehicle entry", this);
    Table.Register<&CGamePackets::OnWasted>(VERIFIED, PACKET_PED_WASTED, "ped wasted", this);
    Table.Register<&CGamePackets::OnEngine>(VERIFIED, PACKET_VEHICLE_ENGINE, "vehicle engine", this);
    Table.Register<&CGamePackets::OnVehicleToggle>(VERIFIED, PACKET_VEHICLE_TOGGLE, "vehicle toggle", this);
    Table.Register<&CGamePackets::OnFall>(VERIFIED, PACKET_PED_FALL, "ped fall", this);
    Table.Register<&CGamePackets::OnSimpleAction<PACKET_PED_JUMP, &CGameEvents::OnPedJump>>(VERIFIED, PACKET_PED_JUMP,
                                                                                            "ped jump", this);
    Table.Register<&CGamePackets::OnSimpleAction<PACKET_PED_CROUCH, &CGameEvents::OnPedCrouch>>(
        VERIFIED, PACKET_PED_CROUCH, "ped crouch", this);
    Table.Register<&CGamePackets::OnSimpleAction<PACKET_PED_UNCROUCH, &CGameEvents::OnPedUncrouch>>(
        VERIFIED, PACKET_PED_UNCROUCH, "ped uncrouch", this);
    // The template's byte count is the fixed payload after the ped id: 9 for packet 128, 1 for 144
    // and 145, 4 for 146 and none for 148.
    Table.Register<&CGamePackets::OnRelayedAction<PACKET_PED_ACTION, 9>>(VERIFIED, PACKET_PED_ACTION, "ped action",
                                                                         this);
    Table.Register<&CGamePackets::OnRelayedAction<PACKET_PED_ACTION_FLAG_A, 1>>(VERIFIED, PACKET_PED_ACTION_FLAG_A,
                                                                                "ped action", this);
    Table.Register<&CGamePackets::OnRelayedAction<PACKET_PED_ACTION_FLAG_B, 1>>(VERIFIED, PACKET_PED_ACTION_FLAG_B,
                                                                                "ped action", this);
    Table.Register<&CGamePackets::OnRelayedAction<PACKET_PED_ACTION_BYTES, 4>>(VERIFIED, PACKET_PED_ACTION_BYTES,
                                                                               "ped action", this);
    Table.Register<&CGamePackets::OnRelayedAction<PACKET_PED_ACTION_SIGNAL, 0>>(VERIFIED, PACKET_PED_ACTION_SIGNAL,
                                                                                "ped action", this);
    Table.Register<&CGamePackets::OnPickupCollected>(VERIFIED, PACKET_PICKUP_COLLECTED, "pickup collected", this);
    Table.Register<&CGamePackets::OnMotion>(VERIFIED, PACKET_PED_MOTION, "ped motion", this);
    Table.Register<&CGamePackets::OnCameraInterior>(VERIFIED, PACKET_CAMERA_INTERIOR, "camera interior", this);
    Table.Register<&CGamePackets::OnIVNetworkEvent>(VERIFIED, PACKET_IV_NETWORK_EVENT, "IV network event", this);
}

// Negative ids are refused before the lookup. A ped is returned only when its syncer is the
// sender, so a client cannot report for peds another machine syncs.
CServerPed* CGamePackets::FindSyncedPed(CNetMachine* pClient, int32_t iId) const
{
    CNetObject* pObject = iId < 0 ? nullptr : m_pServer->GetObjectMgr()->GetObjectFromId(iId);
    if (!pObject || !pObject->IsType(ELEMENT_PED) || pObject->GetSyncer() != pClient)
        return nullptr;
    return static_cast<CServerPed*>(pObject);
}

// The same checks as FindSyncedPed, applied to vehicles.
CServerVehicle* CGamePackets::FindSyncedVehicle(CNetMachine* pClient, int32_t iId) const
{
    CNetObject* pObject = iId < 0 ? nullptr : m_pServer->GetObjectMgr()->GetObjectFromId(iId);
    if (!pObject || !pObject->IsType(ELEMENT_VEHICLE) || pObject->GetSyncer() != pClient)
        return nullptr;
    return static_cast<CServerVehicle*>(pObject);
}

void CGamePackets::RelayToOthers(const Packet& Out, CNetMachine* pSender) const
{
    // Every client but the sender gets the packet, because the sender already shows the action.
    m_pServer->GetObjectMgr()->SendPacketExcluding(Out, pSender);
}

bool CGamePackets::OnEnterExitVehicle(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    // iVehicle starts invalid because exit packets carry no vehicle id.
    int32_t iPed, iVehicle = INVALID_NETWORK_ID;
    uint8_t ucAction;
    if (!Reader.ReadInt32(iPed) || !Reader.ReadUInt8(ucAction))
        return false;
    bool bEnter = ucAction == PED_VEHICLE_ENTER || ucAction == PED_VEHICLE_ENTER_PASSENGER;
    // Any action outside 1 to 3 fails. Only entering reads a vehicle id: action 3 reads one,
    // action 1 stops after the action byte.
    if ((ucAction != PED_VEHICLE_EXIT && !bEnter) || (bEnter && !Reader.ReadInt32(iVehicle)))
        return false;
    Strong<CServerPed> pPed = FindSyncedPed(pClient, iPed);
    if (!pPed)
        return false;
    CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
    Packet Out(PACKET_PED_ENTER_EXIT_VEHICLE);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(iPed);
    Writer.WriteUInt8(ucAction);
    if (ucAction == PED_VEHICLE_EXIT)
    {
        // Exiting while the ped is in no vehicle fails the packet.
        if (pPed->m_iVehicleId == INVALID_NETWORK_ID)
            return false;
        Strong<CNetObject> pVehicle = pObjects->GetObjectFromId(pPed->m_iVehicleId);
        // A stored id that now names a non-vehicle reaches the event as null instead of failing
        // the packet.
        if (pVehicle && !pVehicle->IsType(ELEMENT_VEHICLE))
            pVehicle = nullptr;
        // The event can veto the relay, and a local ped is not relayed. An exit relays only the
        // ped id and the action.
        if (m_pEvents->OnPedExitVehicle(pPed.Get(), pVehicle.Get()) && !pPed->IsLocal())
            pObjects->SendObjectRelatedPacket(Out, pPed.Get());
        return true;
    }
    // The vehicle must be one the sender has: a client cannot reach into vehicles it was never given.
    Strong<CNetObject> pVehicle = iVehicle < 0 ? nullptr : pObjects->GetObjectFromId(iVehicle);
    if (!pVehicle || !pVehicle->IsType(ELEMENT_VEHICLE) || !pVehicle->IsCreatedFor(pClient))
        return false;
    // The driver's seat gives 1; a passenger entry gives 0.
    int32_t iDriving = ucAction == PED_VEHICLE_ENTER ? 1 : 0;
    // A veto or a local ped or vehicle still returns true, so the packet counts as handled, but
    // the syncer does not change and nothing is relayed.
    if (!m_pEvents->OnPedEnterVehicle(pPed.Get(), pVehicle.Get(), iDriving) || pPed->IsLocal() || pVehicle->IsLocal())
        return true;
    // The one getting in syncs the vehicle from now on, unless a script fixed its syncer.
    if (!pVehicle->HasFlag(NETOBJECT_FORCED_SYNCER) && pPed->GetSyncer())
        pVehicle->SetSyncer(pPed->GetSyncer(), false);
    // The vehicle id is appended only on this path, so others receive ped, action and vehicle.
    Writer.WriteInt32(iVehicle);
    pObjects->SendObjectRelatedPacket(Out, pPed.Get());
    return true;
}

bool CGamePackets::OnWasted(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iPed, iKiller;
    uint8_t ucFirst, ucSecond;
    if (!Reader.ReadInt32(iPed) || !Reader.ReadInt32(iKiller) || !Reader.ReadUInt8(ucFirst) ||
        !Reader.ReadUInt8(ucSecond))
        return false;
    Strong<CServerPed> pPed = FindSyncedPed(pClient, iPed);
    if (!pPed)
        return false;
    // An unknown or negative killer becomes null. Only the ped must be synced by the sender; the
    // killer need not be.
    Strong<CNetObject> pKiller = iKiller < 0 ? nullptr : m_pServer->GetObjectMgr()->GetObjectFromId(iKiller);
    m_pEvents->OnPedWasted(pPed.Get(), pKiller.Get(), ucFirst, ucSecond, pClient);
    return true;
}

bool CGamePackets::OnEngine(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iVehicle;
    uint8_t ucEngine;
    if (!Reader.ReadInt32(iVehicle) || !Reader.ReadUInt8(ucEngine))
        return false;
    CServerVehicle* pVehicle = FindSyncedVehicle(pClient, iVehicle);
    if (!pVehicle)
        return false;
    // The engine state changes through the vehicle's setter; this handler relays nothing itself.
    pVehicle->SetEngine(ucEngine != 0);
    return true;
}

bool CGamePackets::OnVehicleToggle(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iVehicle;
    uint8_t ucValue;
    if (!Reader.ReadInt32(iVehicle) || !Reader.ReadUInt8(ucValue))
        return false;
    CServerVehicle* pVehicle = FindSyncedVehicle(pClient, iVehicle);
    if (!pVehicle)
        return false;
    bool bValue = ucValue != 0;
    // An unchanged value returns early, so repeated reports send nothing.
    if (bValue == pVehicle->m_bVehicleToggle)
        return true;
    pVehicle->m_bVehicleToggle = bValue;
    Packet Out(PACKET_VEHICLE_TOGGLE);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(iVehicle);
    Writer.WriteBoolean(bValue);
    // The new value is sent through SendObjectRelatedPacket for the vehicle, not through
    // RelayToOthers.
    m_pServer->GetObjectMgr()->SendObjectRelatedPacket(Out, pVehicle);
    return true;
}

bool CGamePackets::OnFall(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iPed, iFirst, iSecond;
    int8_t cThird;
    if (!Reader.ReadInt32(iPed) || !Reader.ReadInt32(iFirst) || !Reader.ReadInt32(iSecond) || !Reader.ReadInt8(cThird))
        return false;
    Strong<CServerPed> pPed = FindSyncedPed(pClient, iPed);
    if (!pPed)
        return false;
    // The event runs first, and the relay follows whatever the event does, since it returns
    // nothing.
    m_pEvents->OnPedFall(pPed.Get(), iFirst, iSecond, cThird);
    Packet Out(PACKET_PED_FALL);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(iPed);
    Writer.WriteInt32(iFirst);
    Writer.WriteInt32(iSecond);
    Writer.WriteInt8(cThird);
    RelayToOthers(Out, pClient);
    return true;
}

template <uint32_t ID, void (CGameEvents::*EVENT)(CNetObject*)>
bool CGamePackets::OnSimpleAction(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iPed;
    if (!Reader.ReadInt32(iPed))
        return false;
    Strong<CServerPed> pPed = FindSyncedPed(pClient, iPed);
    if (!pPed)
        return false;
    (m_pEvents->*EVENT)(pPed.Get());
    Packet Out(ID);
    CBinaryWriter(&Out).WriteInt32(iPed);
    RelayToOthers(Out, pClient);
    return true;
}

template <uint32_t ID, size_t BYTES>
bool CGamePackets::OnRelayedAction(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iPed;
    // One spare byte keeps the array from being zero-sized when BYTES is 0, which C++ does not
    // allow.
    uint8_t aucBytes[BYTES + 1];
    // The ped is checked only after the whole payload is read. These packets raise no script
    // event; they are only relayed.
    if (!Reader.ReadInt32(iPed) || !Reader.ReadBytes(aucBytes, BYTES) || !FindSyncedPed(pClient, iPed))
        return false;
    Packet Out(ID);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(iPed);
    Writer.WriteBytes(aucBytes, BYTES);
    RelayToOthers(Out, pClient);
    return true;
}

bool CGamePackets::OnPickupCollected(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iPickup, iPed;
    if (!Reader.ReadInt32(iPickup) || !Reader.ReadInt32(iPed))
        return false;
    CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
    // The pickup must be synced by the sender; the ped only has to exist and be a ped.
    Strong<CNetObject> pPickup = iPickup < 0 ? nullptr : pObjects->GetObjectFromId(iPickup);
    Strong<CNetObject> pPed = iPed < 0 ? nullptr : pObjects->GetObjectFromId(iPed);
    if (!pPickup || !pPickup->IsType(ELEMENT_PICKUP) || pPickup->GetSyncer() != pClient || !pPed ||
        !pPed->IsType(ELEMENT_PED))
        return false;
    m_pEvents->OnPickupCollected(pPickup.Get(), pPed.Get());
    return true;
}

bool CGamePackets::OnMotion(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    uint8_t ucKind;
    int32_t iPed;
    CVector3D vecFirst, vecSecond;
    float fFactor;
    if (!Reader.ReadUInt8(ucKind) || !Reader.ReadInt32(iPed))
        return false;
    if (ucKind == MOTION_WITH_VECTORS && (!ReadFinite(Reader, vecFirst) || !ReadFinite(Reader, vecSecond)))
        return false;
    // The kind is validated only after the vector step, so an unknown kind fails here. Kind 1
    // reads only the factor; kind 2 reads two vectors and then the factor.
    if ((ucKind != MOTION_FACTOR_ONLY && ucKind != MOTION_WITH_VECTORS) || !Reader.ReadSingle(fFactor))
        return false;
    // Written so that a NaN fails it too.
    if (!(fFactor > 0.0f && fFactor <= MAX_MOTION_FACTOR) || !FindSyncedPed(pClient, iPed))
        return false;
    // The packet is rebuilt from the checked values, not copied from the input, so the relay
    // carries exactly what was validated.
    Packet Out(PACKET_PED_MOTION);
    CBinaryWriter Writer(&Out);
    Writer.WriteUInt8(ucKind);
    Writer.WriteInt32(iPed);
    if (ucKind == MOTION_WITH_VECTORS)
    {
        Writer.Write(vecFirst);
        Writer.Write(vecSecond);
    }
    Writer.WriteSingle(fFactor);
    RelayToOthers(Out, pClient);
    return true;
}

// The byte is stored straight into the client record, with no event or relay. A missing byte fails
// the packet.
bool CGamePackets::OnCameraInterior(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    // Every client record of the game server is a CGTAClient (NewMachine).
    return Reader.ReadUInt8(static_cast<CGTAClient*>(pClient)->m_ucCameraInterior);
}

bool CGamePackets::OnIVNetworkEvent(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    uint8_t ucNumber;
    std::vector<uint8_t> First, Second;
    // A number above 26 or a block longer than 1024 bytes fails the whole packet.
    if (!Reader.ReadUInt8(ucNumber) || ucNumber > MAX_IV_NETWORK_EVENT || !ReadBlock(Reader, First) ||
        !ReadBlock(Reader, Second))
        return false;
    // A reference to the client is held for the whole event call.
    Strong<CNetMachine> pHold(pClient);
    // Each block is passed as a pointer and a size; an empty block passes size 0.
    m_pEvents->OnAddIVNetworkEvent(pClient, ucNumber, First.data(), First.size(), Second.data(), Second.size());
    return true;
}

} // namespace Lumen3D
