// The element registry: ids, names, registration and destruction, and the sends
// addressed to the clients an element is created for.
#include "Multiplayer/NetObjectMgr.h"

#include "Engine/Core/Assert.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/PacketIds.h"

#include <cstring>

namespace Lumen3D
{

CNetObjectMgr::CNetObjectMgr(Context* pContext, bool bServer)
    : CManager(pContext, bServer), m_Slots(MAX_OBJECTS), m_Grid(MAX_OBJECTS)
{
    // A set bit means the registry slot is free, so every slot starts free.
    m_Free.set();
}

CNetObjectMgr::~CNetObjectMgr()
{
    // Every element is destroyed with clients told and force set. Any element that still refuses
    // stays in its slot.
    DestroyAllObjects();
    // What refused destruction still goes with the registry.
    for (Strong<CNetObject>& pSlot : m_Slots)
        pSlot = nullptr;
}

void CNetObjectMgr::DestroyAllObjects()
{
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        if (CNetObject* pObject = m_Slots[i].Get())
            DestroyObject(pObject, true, true);
    }
}

CNetObject* CNetObjectMgr::Create(int32_t)
{
    return nullptr;
}

int32_t CNetObjectMgr::AllocateId()
{
    // An out-of-range value, including the 0 written when the registry empties, restarts numbering
    // at 1.
    if (m_iNextId < 1 || m_iNextId > MAX_NETWORK_ID)
        m_iNextId = 1;
    // Ids beyond 32767 would not fit the range clients accept, so the search wraps within it; the registry never
    // holds more elements than there are ids, so it ends.
    while (m_Ids.count(m_iNextId))
        m_iNextId = m_iNextId >= MAX_NETWORK_ID ? 1 : m_iNextId + 1;
    // Returns the first free id and moves past it. For example, with ids 1 and 2 taken and
    // m_iNextId at 1, it returns 3 and leaves 4.
    return m_iNextId++;
}

bool CNetObjectMgr::RegisterNetObject(CNetObject* pObject)
{
    if (!pObject)
        return false;
    // Registering twice is harmless and returns true.
    if (pObject->HasFlag(NETOBJECT_REGISTERED))
        return true;
    if (m_uiUsed >= MAX_OBJECTS)
        return false;
    // The lowest free slot is taken. Checking m_uiUsed against MAX_OBJECTS first guarantees that
    // one exists.
    size_t uiSlot = m_Free._Find_first();
    m_Free.reset(uiSlot);
    m_Slots[uiSlot] = pObject;
    ++m_uiUsed;
    pObject->m_uiSlot = uiSlot;
    pObject->SetFlag(NETOBJECT_REGISTERED, true);
    // The counter counts registered elements whose pending parent id is set, so the scan below can
    // stop once it reaches zero.
    if (pObject->m_iPendingParentId != INVALID_NETWORK_ID)
        ++m_uiWaitingForParent;

    // Ids are handed out only when machines and a net server are present. Otherwise the id must
    // come with the element, as from a create packet.
    if (pObject->m_iId == INVALID_NETWORK_ID && GetMachines() && GetNetServer())
        pObject->m_iId = AllocateId();
    if (pObject->m_iId != INVALID_NETWORK_ID)
        m_Ids[pObject->m_iId] = pObject;

    if (!pObject->m_pSyncData)
        pObject->CreateNetSyncData();
    if (!pObject->m_pBlender)
        pObject->CreateNetBlender();
    // Sync data and the blender exist before OnCreated runs.
    pObject->OnCreated();

    if (pObject->m_iId != INVALID_NETWORK_ID)
    {
        // Parents are linked only once the element has an id. A parent that registers later picks
        // up its waiting children through the scan below.
        if (CNetObject* pParent = GetObjectFromId(pObject->m_iPendingParentId))
            pObject->SetParent(pParent);
        for (size_t i = 0; m_uiWaitingForParent > 0 && i < m_Slots.size(); ++i)
        {
            CNetObject* pOther = m_Slots[i].Get();
            if (pOther && pOther != pObject && pOther->m_iPendingParentId == pObject->m_iId)
                pOther->SetParent(pObject);
        }
    }
    return true;
}

bool CNetObjectMgr::DestroyObject(CNetObject* pObject, bool bTellClients, bool bForce)
{
    // The deleting flag stops re-entry from event handlers and from child removal.
    if (!pObject || pObject->HasFlag(NETOBJECT_DELETING) || !pObject->CanBeDeleted())
        return false;
    // Handlers and the removal below may drop the last other reference.
    Strong<CNetObject> pHeld = pObject;
    pObject->SetFlag(NETOBJECT_DELETING, true);
    // The handler's veto only counts for an element without a network id, and bForce overrides it
    // there. An element with an id is destroyed regardless.
    bool bAllowed = m_pEvents->OnElementDestroy(pObject);
    if (pObject->m_iId == INVALID_NETWORK_ID)
    {
        if (!bAllowed && !bForce)
        {
            pObject->SetFlag(NETOBJECT_DELETING, false);
            return false;
        }
    }
    else if (bTellClients)
        SendDeletePacket(pObject);

    // An unregistered element is only flagged and reported; the teardown below needs a registry
    // slot.
    if (pObject->HasFlag(NETOBJECT_REGISTERED))
    {
        if (CNetMachines* pMachines = GetMachines())
        {
            // Any machine whose player this element is loses its player.
            pMachines->ForEach(
                [pObject](CNetMachine* pMachine)
                {
                    if (pMachine->GetPlayer() == pObject)
                        pMachine->SetPlayer(nullptr);
                });
        }
        m_pEvents->OnElementRemoved(pObject);
        // Data is cleared without per-key events before the children are destroyed.
        pObject->m_Data.Clear();
        pObject->Remove();
        RemoveFromRegistry(pObject);
    }
    return true;
}

void CNetObjectMgr::RemoveFromRegistry(CNetObject* pObject)
{
    uint32_t uiSlot = static_cast<uint32_t>(pObject->m_uiSlot);
    // The slot is cleared from every client's created bitset, so reusing it leaves no stale bits.
    for (int32_t i = 0; i < CNetObject::MAX_CLIENTS; ++i)
    {
        if (m_Created[i])
            m_Created[i]->reset(uiSlot);
    }
    m_Grid.Remove(uiSlot);
    if (pObject->m_iId != INVALID_NETWORK_ID)
        m_Ids.erase(pObject->m_iId);
    pObject->m_iId = INVALID_NETWORK_ID;
    pObject->m_iLowestCreatedIndex = -1;
    // The element is reset to the unregistered state: no id, no clients, no syncer.
    memset(pObject->m_aucClientState, NETOBJECT_CLIENT_EXISTS, sizeof(pObject->m_aucClientState));
    pObject->m_pSyncer = nullptr;
    pObject->m_pResource = nullptr;
    // Whoever still holds it weakly (a vehicle's seat, a flags view) sees it gone, though scripts may keep it alive.
    pObject->ClearWeakReferences();
    pObject->SetFlag(NETOBJECT_REGISTERED, false);
    if (pObject->m_iPendingParentId != INVALID_NETWORK_ID)
        --m_uiWaitingForParent;
    m_Free.set(uiSlot);
    // With no ids left, numbering restarts; AllocateId turns this 0 into 1.
    if (m_Ids.empty())
        m_iNextId = 0;
    --m_uiUsed;
    // Last: this may be the last reference but the caller's.
    m_Slots[uiSlot] = nullptr;
}

void CNetObjectMgr::DestroyObjectsOfResource(CBaseObject* pResource)
{
    if (!pResource)
        return;
    // Destroying one element can also destroy its children in later slots. Indexing by slot lets
    // the loop see those slots already empty.
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        CNetObject* pObject = m_Slots[i].Get();
        if (pObject && pObject->GetResource() == pResource)
            DestroyObject(pObject, true, false);
    }
}

CNetObject* CNetObjectMgr::GetObjectFromId(int32_t iId) const
{
    // Negative ids are never looked up.
    if (iId < 0)
        return nullptr;
    auto it = m_Ids.find(iId);
    return it != m_Ids.end() ? it->second : nullptr;
}

CNetObject* CNetObjectMgr::GetObjectFromName(const std::string& strName) const
{
    auto it = m_Names.find(strName);
    return it != m_Names.end() ? it->second : nullptr;
}

void CNetObjectMgr::OnObjectNamed(CNetObject* pObject, const std::string& strOld, const std::string& strNew)
{
    if (!strOld.empty())
    {
        // Renaming any holder of a shared name frees the name altogether.
        m_Names.erase(strOld);
    }
    if (!strNew.empty())
        m_Names[strNew] = pObject;
}

void CNetObjectMgr::OnObjectCreatedFor(const CNetObject* pObject, int32_t iIndex, bool bCreated)
{
    if (iIndex < 0 || iIndex >= CNetObject::MAX_CLIENTS)
        return;
    // A client's bitset is made on first use and is indexed by registry slot.
    if (!m_Created[iIndex])
        m_Created[iIndex] = std::make_unique<std::bitset<MAX_OBJECTS>>();
    m_Created[iIndex]->set(pObject->m_uiSlot, bCreated);
}

CBaseObject* CNetObjectMgr::ResolveNetObject(int32_t iNetworkId)
{
    return GetObjectFromId(iNetworkId);
}

int32_t CNetObjectMgr::GetNetObjectId(CBaseObject* pObject)
{
    // Anything that is not a CNetObject maps to INVALID_NETWORK_ID.
    auto* pNetObject = dynamic_cast<CNetObject*>(pObject);
    return pNetObject ? pNetObject->GetId() : INVALID_NETWORK_ID;
}

void CNetObjectMgr::SendObjectRelatedPacket(const Packet& Out, CNetObject* pObject)
{
    if (!pObject || pObject->m_iId == INVALID_NETWORK_ID || !GetMachines())
        return;
    GetMachines()->ForEach(
        [&](CNetMachine* pMachine)
        {
            // Only joined, non-console machines that have the element created receive the packet,
            // reliably, on the default channel.
            if (pMachine->m_bJoined && !pMachine->m_bConsole && pObject->IsCreatedFor(pMachine))
                pMachine->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
        });
}

void CNetObjectMgr::SendDeletePacket(CNetObject* pObject)
{
    CRecordListPacket Out(PACKET_ELEMENT_DELETE);
    CBinaryWriter(&Out).WriteInt32(pObject->m_iId);
    // The delete goes to everyone, not only to the clients holding the element.
    if (Out.CountRecord() && Out.Finish())
        SendEveryonePacket(Out);
    for (int32_t i = 0; i < CNetObject::MAX_CLIENTS; ++i)
    {
        if (pObject->IsCreatedFor(i))
        {
            // The created bits and the manager's bitsets are cleared directly, without going
            // through SetCreatedFor.
            pObject->m_aucClientState[i] &= ~NETOBJECT_CLIENT_CREATED;
            if (m_Created[i])
                m_Created[i]->reset(pObject->m_uiSlot);
        }
    }
    pObject->m_iLowestCreatedIndex = -1;
}

void CNetObjectMgr::OnMachineLeft(CNetMachine* pMachine)
{
    if (!pMachine || pMachine->m_iIndex < 0 || pMachine->m_iIndex >= CNetObject::MAX_CLIENTS)
        return;
    // The leaving client's player is destroyed first, with clients told.
    if (CNetObject* pPlayer = pMachine->GetPlayer())
        DestroyObject(pPlayer, true, false);
    pMachine->SetPlayer(nullptr);
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        // The element is held strongly, since a destruction inside the loop may drop its last
        // reference.
        Strong<CNetObject> pObject = m_Slots[i];
        if (!pObject)
            continue;
        if (pObject->m_pSyncer == pMachine)
            pObject->SetSyncer(nullptr, false);
        if (!pObject->IsCreatedFor(pMachine))
            continue;
        pObject->SetCreatedFor(pMachine, false);
        // A transient element that no client holds any more is destroyed.
        if (pObject->HasFlag(NETOBJECT_TRANSIENT) && pObject->m_iLowestCreatedIndex == -1)
            DestroyObject(pObject.Get(), true, false);
    }
    // The client's bitset is dropped, so a later client in this slot starts empty.
    m_Created[pMachine->m_iIndex].reset();
}

} // namespace Lumen3D
