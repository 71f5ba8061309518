/*
 * CNetObjectMgr: the registry of networked elements and the replication that
 * serves them. It gives elements their ids, decides client by client which
 * elements exist there (the streaming pass, by dimension and distance through
 * a spatial grid), which client syncs each element, and when create, delete
 * and sync records go out; it also reads the replication packets clients send.
 * The game manager derives from it and is the factory of element classes.
 */
#pragma once

#include "Multiplayer/Manager.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectEvents.h"
#include "Multiplayer/StreamingGrid.h"
#include "Network/NetServerEvents.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Lumen3D
{

class CBinaryReader;
class CPacketTable;

class CNetObjectMgr : public CManager, public INetObjectResolver
{
public:
    static constexpr size_t MAX_OBJECTS = 16384;
    static constexpr int32_t MAX_NETWORK_ID = 32767;
    /// Elements with a stream-in distance beyond this are offered to every client instead of through the grid.
    static constexpr float MAX_GRID_STREAM_DISTANCE = 2048.0f;

    CNetObjectMgr(Context* pContext, bool bServer);
    ~CNetObjectMgr() override;

    CNetObjectMgr* GetObjectMgr() override { return this; }

    /// Makes an element of a class by its type code (not registered); the base makes none.
    virtual CNetObject* Create(int32_t iType);

    /// Enters an element into the registry, giving it an id; false when the registry is full.
    bool RegisterNetObject(CNetObject* pObject);
    /// Destroys an element: event, delete record, removal; false when it cannot or may not be destroyed.
    bool DestroyObject(CNetObject* pObject, bool bTellClients, bool bForce);
    /// Destroys every registered element, telling clients (shutdown).
    void DestroyAllObjects();
    /// Destroys every registered element whose resource is this one, telling clients.
    void DestroyObjectsOfResource(CBaseObject* pResource);

    CNetObject* GetObjectFromId(int32_t iId) const;
    CNetObject* GetObjectFromName(const std::string& strName) const;
    /// Calls Fn(element) for every registered element of the type mask, in registry order.
    template <typename F> void ForEachObject(int32_t iMask, F Fn) const
    {
        for (size_t i = 0; i < m_Slots.size(); ++i)
        {
            CNetObject* pObject = m_Slots[i].Get();
            if (pObject && pObject->IsType(iMask))
                Fn(pObject);
        }
    }
    size_t GetObjectCount() const { return m_uiUsed; }

    /// One streaming pass: create and delete lists for every joined client, then automatic syncers.
    void ProcessStreaming();
    /// Sends every joined client the sync of the elements it has (packet 4 on channel 1).
    void ProcessSync(ePacketPriority ePriority, uint32_t uiFlags);
    void CreateObjectsAsNeeded(CNetMachine* pMachine, int32_t iTypeMask);
    void DeleteFarAwayStuff(CNetMachine* pMachine);
    void SendSync(CNetMachine* pMachine, ePacketPriority ePriority, uint32_t uiFlags);
    /// Creates one element for one client at once (spawning), when it may stream in.
    void SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject);
    /// Tells everyone the element is gone and marks it created for no client.
    void SendDeletePacket(CNetObject* pObject);
    bool OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine);
    /// Sends to every joined client for which the element is created; nothing without an id.
    void SendObjectRelatedPacket(const Packet& Out, CNetObject* pObject);
    /// A client left: its created marks and syncer roles go, transient elements it alone had are destroyed.
    void OnMachineLeft(CNetMachine* pMachine);

    /// Registers the replication packets clients send (sync, delete, syncer request) at the verified stage.
    void RegisterPackets(CPacketTable& Table);
    /// With replay sync, each processed sync packet answers its sender with the sync of its elements.
    void SetReplaySync(bool bReplay, ePacketPriority ePriority, uint32_t uiFlags);

    void SetEvents(INetObjectEvents* pEvents) { m_pEvents = pEvents ? pEvents : &m_NoEvents; }
    INetObjectEvents& GetEvents() { return *m_pEvents; }

    CBaseObject* ResolveNetObject(int32_t iNetworkId) override;
    int32_t GetNetObjectId(CBaseObject* pObject) override;

    // Bookkeeping the elements call into; not for other callers.
    void OnObjectCreatedFor(const CNetObject* pObject, int32_t iIndex, bool bCreated);
    void OnObjectNamed(CNetObject* pObject, const std::string& strOld, const std::string& strNew);

private:
    bool ReadSync(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool ReadDelete(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool ReadSyncerRequest(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);

    int32_t AllocateId();
    /// Brings the grid up to date with the elements' positions, dimensions and flags.
    void RefreshGrid();
    void RemoveFromRegistry(CNetObject* pObject);
    bool WriteRecord(Packet& Out, CNetObject* pObject, bool bCreate);
    static int32_t GetMachineDimension(CNetMachine* pMachine);

    std::vector<Strong<CNetObject>> m_Slots;
    size_t m_uiUsed = 0;
    /// Set bits are free registry slots, so the lowest free one is found without a scan.
    std::bitset<MAX_OBJECTS> m_Free;
    /// Registered elements still waiting for a parent named in their create record.
    size_t m_uiWaitingForParent = 0;
    std::unordered_map<int32_t, CNetObject*> m_Ids;
    std::unordered_map<std::string, CNetObject*> m_Names;
    int32_t m_iNextId = 0;

    /// Per client index, the registry slots of the elements created for it.
    std::array<std::unique_ptr<std::bitset<MAX_OBJECTS>>, CNetObject::MAX_CLIENTS> m_Created;
    CStreamingGrid m_Grid;
    float m_fGridRadius = 0.0f;
    std::vector<uint32_t> m_Candidates;

    bool m_bReplaySync = false;
    ePacketPriority m_eReplayPriority = PACKET_PRIORITY_LOW;
    uint32_t m_uiReplayFlags = 0;

    INetObjectEvents m_NoEvents;
    INetObjectEvents* m_pEvents = &m_NoEvents;
};

} // namespace Lumen3D
