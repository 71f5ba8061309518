// The streaming pass (which elements exist on which client), automatic syncers
// and the interval sync pass. Candidates for creation come from the spatial
// grid, so a client costs the elements near it rather than every element; what
// a client already has is kept per client, so deletion and sync cost only that.
#include "Engine/Core/Assert.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/PacketIds.h"

#include <algorithm>
#include <cmath>

namespace Lumen3D
{

int32_t CNetObjectMgr::GetMachineDimension(CNetMachine* pMachine)
{
    // The machine must not be null.
    return pMachine->GetDimension();
}

void CNetObjectMgr::RefreshGrid()
{
    // This tracks the largest stream-in distance among grid-placed elements. Queries use it as
    // their radius, so no placed element within reach is missed.
    float fRadius = 0.0f;
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        CNetObject* pObject = m_Slots[i].Get();
        if (!pObject)
            continue;
        uint32_t uiSlot = static_cast<uint32_t>(i);
        // Local or unnetworked elements are taken off the grid, so queries never return them.
        if (pObject->IsLocal() || !pObject->HasFlag(NETOBJECT_NETWORKED))
        {
            m_Grid.Remove(uiSlot);
            continue;
        }
        CVector3D vecPosition;
        float fIn = pObject->m_fStreamInDistance;
        // The syncer of an element that always exists for it gets it at any distance, so such an element
        // cannot be left to the cells around the syncer.
        bool bEverywhere = !pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) ||
                           pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) ||
                           (pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer()) ||
                           !(fIn <= MAX_GRID_STREAM_DISTANCE) || !pObject->GetPosition(vecPosition) ||
                           !std::isfinite(vecPosition.x) || !std::isfinite(vecPosition.y);
        if (bEverywhere)
            m_Grid.PlaceEverywhere(uiSlot);
        else
        {
            // The element is placed by its effective dimension, so a child follows its root's
            // dimension.
            m_Grid.Place(uiSlot, pObject->GetEffectiveDimension(), vecPosition);
            fRadius = std::max(fRadius, fIn);
        }
    }
    // The radius is rebuilt every pass, so it shrinks when the farthest-reaching element goes.
    m_fGridRadius = fRadius;
}

void CNetObjectMgr::ProcessStreaming()
{
    CNetMachines* pMachines = GetMachines();
    if (!pMachines)
        return;
    // The grid is refreshed once per pass, before any client queries it.
    RefreshGrid();
    for (int32_t i = 0; i < CNetMachines::MAX_MACHINES; ++i)
    {
        // The machine is held strongly, since handlers run during its creation and deletion
        // passes.
        Strong<CNetMachine> pMachine = pMachines->Get(i);
        if (!pMachine || !pMachine->m_bJoined)
            continue;
        // Vehicles first, so that the peds inside them can follow in the same pass.
        CreateObjectsAsNeeded(pMachine.Get(), ELEMENT_VEHICLE);
        // Handlers in the vehicle pass may have ended the client's session, so the joined flag is
        // checked again.
        if (!pMachine->m_bJoined)
            continue;
        CreateObjectsAsNeeded(pMachine.Get(), ELEMENT_ELEMENT);
        DeleteFarAwayStuff(pMachine.Get());
    }
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        CNetObject* pObject = m_Slots[i].Get();
        if (!pObject || !pObject->HasFlag(NETOBJECT_FIND_SYNCER) || pObject->GetSyncer() ||
            pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
            continue;
        // A lowest created index of -1 makes Get return null, so an element that no client holds
        // keeps no syncer.
        if (CNetMachine* pMachine = pMachines->Get(pObject->GetLowestCreatedIndex()))
            pObject->SetSyncer(pMachine, false);
    }
}

bool CNetObjectMgr::OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine)
{
    // The checks run in order: dimension, existence, distance, then the stream-in event, which has
    // the final say.
    if (!pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) &&
        GetMachineDimension(pMachine) != pObject->GetEffectiveDimension())
        return false;
    if (!pObject->HasFlag(NETOBJECT_NETWORKED) || !pObject->CanExistForMachine(pMachine))
        return false;
    if (pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) &&
        !(pObject->GetSyncer() == pMachine && pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER)))
    {
        float fDistance;
        // Strict less-than under a negation refuses an unknown or NaN distance. With a stream-in
        // distance of 300, an element at 299.9 streams in and one at 300 does not.
        if (!pObject->GetDistanceToMachine(pMachine, fDistance) || !(fDistance < pObject->m_fStreamInDistance))
            return false;
    }
    return m_pEvents->OnElementStreamIn(pObject, pMachine);
}

bool CNetObjectMgr::WriteRecord(Packet& Out, CNetObject* pObject, bool bCreate)
{
    // Framed in a stream of its own first, so that its length is known; a writer that fails still frames
    // what it produced, as the client skips a record by its length.
    CUnlimitedStream Record;
    // The identifier comes first, then the create part. The sync part is added only when the
    // create part succeeded.
    pObject->WriteIdentifier(&Record);
    if (bCreate)
    {
        if (pObject->WriteCreatePacket(&Record))
            pObject->WriteSyncPacket(&Record);
    }
    else
        pObject->WriteSyncPacket(&Record);
    // The length prefix is 16 bits, so a record over 65535 bytes is refused before anything is
    // written to Out.
    if (Record.GetSize() > UINT16_MAX)
        return false;
    CBinaryWriter Writer(&Out);
    // Writes the length prefix, then the bytes; a short write fails the record.
    return Writer.WriteUInt16(static_cast<uint16_t>(Record.GetSize())) &&
           Out.Write(Record.GetData(), Record.GetSize()) == Record.GetSize();
}

void CNetObjectMgr::CreateObjectsAsNeeded(CNetMachine* pMachine, int32_t iTypeMask)
{
    if (!pMachine->m_bJoined || !pMachine->m_bStreamingEnabled)
        return;
    m_Candidates.clear();
    CVector3D vecPlayer;
    CNetObject* pPlayer = pMachine->GetPlayer();
    bool bPlaced = pPlayer && pPlayer->GetPosition(vecPlayer);
    // Without a positioned player, the query gets a null position and the current grid radius.
    m_Grid.Query(GetMachineDimension(pMachine), bPlaced ? &vecPlayer : nullptr, m_fGridRadius, m_Candidates);
    // The player itself always has to be looked at: a client must get its own player wherever it is.
    if (pPlayer && pPlayer->HasFlag(NETOBJECT_REGISTERED))
        m_Candidates.push_back(static_cast<uint32_t>(pPlayer->m_uiSlot));
    // Sorting and removing duplicates handles the player once even if the query also found it, and
    // creates elements in slot order.
    std::sort(m_Candidates.begin(), m_Candidates.end());
    m_Candidates.erase(std::unique(m_Candidates.begin(), m_Candidates.end()), m_Candidates.end());
    // Handlers run inside the loop and may change the list's source; work on a copy of it.
    std::vector<uint32_t> Candidates;
    // The list is swapped out, and swapped back after the loop, so m_Candidates keeps its
    // capacity.
    Candidates.swap(m_Candidates);

    CRecordListPacket Out(PACKET_ELEMENT_CREATE);
    bool bPlayerSent = false;
    for (uint32_t uiSlot : Candidates)
    {
        Strong<CNetObject> pObject = m_Slots[uiSlot];
        if (!pObject || pObject->IsLocal() || pObject->IsCreatedFor(pMachine) || !pObject->IsType(iTypeMask) ||
            !OnStreamObjectInForClient(pObject.Get(), pMachine))
            continue;
        // The first client to get an element with no syncer becomes its syncer. This happens
        // before the record is written, so the create record carries that syncer's index.
        if (!pObject->GetSyncer() && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
            pObject->SetSyncer(pMachine, false);
        // Once the packet is full, the remaining candidates wait for the next pass.
        if (Out.IsFull())
            break;
        // A record too long for its frame is left out; the element is tried again next pass.
        if (!WriteRecord(Out, pObject.Get(), true) || !Out.CountRecord())
            continue;
        // The element is marked created only after its record is in the packet.
        pObject->SetCreatedFor(pMachine, true);
        if (pObject.Get() == pMachine->GetPlayer())
            bPlayerSent = true;
    }
    Candidates.swap(m_Candidates);
    if (!Out.Finish())
        return;
    pMachine->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    // The player is announced after the create packet, so the client already has the element.
    if (bPlayerSent)
        pMachine->SendPlayer();
}

void CNetObjectMgr::DeleteFarAwayStuff(CNetMachine* pMachine)
{
    // Only the server deletes, and only for a joined client that has a created bitset.
    if (!IsServer() || !pMachine->m_bJoined || pMachine->m_iIndex < 0 ||
        pMachine->m_iIndex >= CNetObject::MAX_CLIENTS || !m_Created[pMachine->m_iIndex])
        return;
    const std::bitset<MAX_OBJECTS>& Created = *m_Created[pMachine->m_iIndex];
    int32_t iDimension = GetMachineDimension(pMachine);
    CRecordListPacket Out(PACKET_ELEMENT_DELETE);
    // Only the slots this client has created are walked.
    for (size_t i = Created._Find_first(); i < MAX_OBJECTS; i = Created._Find_next(i))
    {
        Strong<CNetObject> pObject = m_Slots[i];
        if (!pObject)
            continue;
        bool bGoes;
        // An element in the wrong dimension always goes.
        if (!pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) && iDimension != pObject->GetEffectiveDimension())
            bGoes = true;
        else if (pObject->HasFlag(NETOBJECT_NETWORKED) && pObject->CanExistForMachine(pMachine))
        {
            float fDistance;
            // Stream-out uses strict greater-than against its own distance, and an unknown
            // distance keeps the element. With in 300 and out 350, an element at 320 stays if
            // already created but is not created otherwise.
            bool bStays = (pObject->GetSyncer() == pMachine && pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER)) ||
                          !pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) ||
                          !pObject->GetDistanceToMachine(pMachine, fDistance) ||
                          !(fDistance > pObject->m_fStreamOutDistance);
            bGoes = !bStays;
        }
        else
            bGoes = true;
        // The stream-out event can veto the removal.
        if (!bGoes || !m_pEvents->OnElementStreamOut(pObject.Get(), pMachine))
            continue;
        // The created bit is cleared first, so a transient element held by no other client reads
        // -1 as its lowest index.
        pObject->SetCreatedFor(pMachine, false);
        if (pObject->GetSyncer() == pMachine)
            pObject->SetSyncer(nullptr, false);
        // A destroyed transient element was already announced in the delete sent to everyone, so
        // its id is not listed here.
        if (pObject->HasFlag(NETOBJECT_TRANSIENT) && pObject->GetLowestCreatedIndex() == -1 &&
            DestroyObject(pObject.Get(), true, false))
            continue;
        if (Out.IsFull())
            break;
        CBinaryWriter(&Out).WriteInt32(pObject->GetId());
        Out.CountRecord();
    }
    if (Out.Finish())
        pMachine->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void CNetObjectMgr::SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject)
{
    if (!pObject || !pMachine)
        return;
    LASSERT(!pObject->IsLocal());
    // The element is not sent if it is already created for this client, or if the stream-in checks
    // and event refuse it.
    if (pObject->IsLocal() || !GetMachines() || pObject->IsCreatedFor(pMachine) ||
        !OnStreamObjectInForClient(pObject, pMachine))
        return;
    CRecordListPacket Out(PACKET_ELEMENT_CREATE);
    if (!WriteRecord(Out, pObject, true) || !Out.CountRecord() || !Out.Finish())
        return;
    pMachine->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    // The element is marked created only after the send. The syncer is set afterwards, and its
    // syncer packet reaches this client because the element is now created for it.
    pObject->SetCreatedFor(pMachine, true);
    if (!pObject->GetSyncer() && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
        pObject->SetSyncer(pMachine, false);
}

void CNetObjectMgr::SendSync(CNetMachine* pMachine, ePacketPriority ePriority, uint32_t uiFlags)
{
    // A client with no created bitset has nothing to sync.
    if (pMachine->m_iIndex < 0 || pMachine->m_iIndex >= CNetObject::MAX_CLIENTS || !m_Created[pMachine->m_iIndex])
        return;
    const std::bitset<MAX_OBJECTS>& Created = *m_Created[pMachine->m_iIndex];
    CRecordListPacket Out(PACKET_ELEMENT_SYNC);
    for (size_t i = Created._Find_first(); i < MAX_OBJECTS; i = Created._Find_next(i))
    {
        CNetObject* pObject = m_Slots[i].Get();
        // CanSendSync skips elements this client syncs itself and elements with no syncer.
        if (!pObject || !pObject->HasFlag(NETOBJECT_SEND_SYNC) || pObject->IsLocal() || !pObject->CanSendSync(pMachine))
            continue;
        if (Out.IsFull())
            break;
        if (WriteRecord(Out, pObject, false))
            Out.CountRecord();
    }
    // Sync goes out on the sync channel with the caller's priority and flags.
    if (Out.Finish())
        pMachine->SendPacket(Out, ePriority, uiFlags, PACKET_CHANNEL_SYNC);
}

void CNetObjectMgr::ProcessSync(ePacketPriority ePriority, uint32_t uiFlags)
{
    CNetMachines* pMachines = GetMachines();
    if (!pMachines)
        return;
    pMachines->ForEach(
        [&](CNetMachine* pMachine)
        {
            // Console machines and clients that have not joined get no sync.
            if (pMachine->m_bJoined && !pMachine->m_bConsole)
                SendSync(pMachine, ePriority, uiFlags);
        });
}

} // namespace Lumen3D
