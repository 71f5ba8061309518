/*
 * CNetObject: the base of every networked game element. It holds what the
 * replication machinery needs independently of the element's game meaning:
 * network id, type mask, replication flags, dimension, parent and children,
 * name, syncer, per-client state, stream distances and element data, and it
 * frames the element's create and sync records. The object manager decides
 * when those records are sent; the element classes append their own fields.
 */
#pragma once

#include "Engine/Math/Vector.h"
#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Objects/Weak.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/NetObjectResolver.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace Lumen3D
{

class CNetMachine;
class CNetObjectMgr;
class Packet;
class Stream;

/// Type bits; a class's code is its own bit or-ed with its bases' codes.
enum eElementType : int32_t
{
    ELEMENT_ELEMENT = 0,
    ELEMENT_TRANSFORMABLE = 2,
    ELEMENT_ENTITY = 6,
    ELEMENT_PHYSICAL = 14,
    ELEMENT_PED = 30,
    ELEMENT_PLAYER = 94,
    ELEMENT_VEHICLE = 142,
    ELEMENT_BLIP = 258,
    ELEMENT_OBJECT = 526,
    ELEMENT_BUILDING = 1030,
    ELEMENT_TRAIN = 2190,
    ELEMENT_PICKUP = 4098,
    ELEMENT_MARKER = 8194,
    ELEMENT_DUMMY = 16386,
};

/// Replication flags of an element (16 bits).
enum eNetObjectFlags : uint16_t
{
    NETOBJECT_REGISTERED = 0x1,
    NETOBJECT_DELETING = 0x2,
    NETOBJECT_ON_ALL_DIMENSIONS = 0x4,
    NETOBJECT_FORCED_SYNCER = 0x8,
    NETOBJECT_FIND_SYNCER = 0x10,
    NETOBJECT_SEND_SYNC = 0x20,
    NETOBJECT_DISTANCE_STREAMING = 0x40,
    NETOBJECT_ALWAYS_EXIST_FOR_SYNCER = 0x80,
    NETOBJECT_DEFAULT_EXISTANCE = 0x100,
    NETOBJECT_TRANSIENT = 0x200,
    NETOBJECT_ONLY_SYNC_IF_DETACHED = 0x400,
    NETOBJECT_NETWORKED = 0x800,
};

constexpr uint16_t NETOBJECT_DEFAULT_FLAGS = 0x930;

/// Bits of an element's per-client state byte.
enum eNetObjectClientState : uint8_t
{
    NETOBJECT_CLIENT_CREATED = 0x1,
    NETOBJECT_CLIENT_EXISTS = 0x4,
};

/// Optional extension that reads and writes an element's create and sync parts.
class INetSyncData
{
public:
    virtual ~INetSyncData() = default;
    virtual bool ReadCreatePart(Stream* pStream) = 0;
    virtual bool WriteCreatePart(Stream* pStream) = 0;
    virtual bool ReadSyncPart(Stream* pStream) = 0;
    virtual bool WriteSyncPart(Stream* pStream) = 0;
};

/// Client-side interpolation; the server never creates one.
class INetBlender
{
public:
    virtual ~INetBlender() = default;
};

class CNetObject : public CBaseObject
{
public:
    static constexpr size_t MAX_CHILDREN = 8;
    static constexpr int32_t MAX_CLIENTS = 256;

    explicit CNetObject(CNetObjectMgr* pManager);
    ~CNetObject() override;

    CArgument* CreateArgument() override;

    /// Attaches to a parent (null detaches); false when unchanged or the parent has no free child slot.
    virtual bool SetParent(CNetObject* pParent);
    /// Detaches, destroys the children without telling clients and frees the name (destruction only).
    virtual void Remove();
    /// Create part: syncer, parent, dimension, name, data, then the sync data's create part.
    virtual bool ReadCreatePacket(Stream* pStream);
    virtual bool ReadSyncPacket(Stream* pStream);
    virtual bool WriteCreatePacket(Stream* pStream);
    virtual bool WriteSyncPacket(Stream* pStream);
    virtual bool CanBeDeleted() { return true; }
    virtual bool CanSendSync();
    virtual bool CanSendSync(CNetMachine* pMachine);
    virtual bool CanBeSyncer(CNetMachine* pMachine);
    virtual bool CanExistForMachine(CNetMachine* pMachine);
    virtual bool SetPosition(const CVector3D& vecPosition);
    virtual bool GetPosition(CVector3D& vecPosition);
    virtual bool SetRotation(const CVector3D& vecRotation);
    virtual bool GetRotation(CVector3D& vecRotation);
    virtual void OnCreated() {}
    virtual void CreateNetSyncData() {}
    virtual void CreateNetBlender() {}

    /// Writes the record identifier: int32 type, int32 id.
    bool WriteIdentifier(Stream* pStream) const;

    /// Sets or clears the name, telling related clients (packet 18).
    void SetName(const char* szName);
    const char* GetName() const { return m_strName.empty() ? nullptr : m_strName.c_str(); }
    void SetDimension(int32_t iDimension);
    int32_t GetDimension() const { return m_iDimension; }
    /// The parent's dimension when attached, else the element's own.
    int32_t GetEffectiveDimension() const;
    /// Changes the syncer (null for none), telling related clients when it changes (packet 13).
    void SetSyncer(CNetMachine* pMachine, bool bForced);
    /// The same by client index; an index without a machine means none. Nothing while the syncer is forced.
    void SetSyncerId(int32_t iIndex);
    CNetMachine* GetSyncer() const { return m_pSyncer; }
    int32_t GetSyncerIndex() const;

    void SetCreatedFor(CNetMachine* pMachine, bool bCreated);
    bool IsCreatedFor(const CNetMachine* pMachine) const;
    bool IsCreatedFor(int32_t iIndex) const;
    void SetExistsFor(CNetMachine* pMachine, bool bExists);
    bool ExistsFor(const CNetMachine* pMachine) const;
    /// Sets the exists-for bit for every client index.
    void ClearExistsFor();
    int32_t GetLowestCreatedIndex() const { return m_iLowestCreatedIndex; }

    /// Stores a data value (a clone; null or tag 0 removes), telling related clients first when replicated.
    bool SetData(std::string_view Key, const CArgument* pValue, bool bReplicate);
    /// Removes a data value; related clients hear of it when it existed.
    void RemoveData(std::string_view Key);
    /// Removes every data value and tells related clients (packet 23).
    void ClearData();
    CArgument* GetData(std::string_view Key) const { return m_Data.Get(Key); }
    const CArgumentMap& GetDataTable() const { return m_Data; }

    /// Euclidean distance between the machine's player and this element; false when either has no position.
    bool GetDistanceToMachine(CNetMachine* pMachine, float& fDistance);

    bool IsType(int32_t iMask) const { return (m_iType & iMask) == iMask; }
    int32_t GetType() const { return m_iType; }
    int32_t GetId() const { return m_iId; }
    bool IsLocal() const { return m_iId == INVALID_NETWORK_ID; }
    bool HasFlag(uint16_t usFlag) const { return (m_usFlags & usFlag) != 0; }
    void SetFlag(uint16_t usFlag, bool bSet) { m_usFlags = bSet ? (m_usFlags | usFlag) : (m_usFlags & ~usFlag); }
    uint16_t GetFlags() const { return m_usFlags; }
    CNetObject* GetParent() const { return m_pParent; }
    size_t GetChildCount() const { return m_uiChildCount; }
    /// The child in a slot (0..7), or null.
    CNetObject* GetChild(size_t uiSlot) const { return uiSlot < MAX_CHILDREN ? m_apChildren[uiSlot] : nullptr; }
    CNetObjectMgr* GetManager() const { return m_pManager; }
    /// The resource that created the element (a CResource, which this layer does not know), or null.
    CBaseObject* GetResource() const { return m_pResource.Get(); }
    void SetResource(CBaseObject* pResource) { m_pResource = pResource; }
    uint32_t GetLastSyncTime() const { return m_uiLastSyncTime; }
    int32_t GetPendingParentId() const { return m_iPendingParentId; }
    INetSyncData* GetSyncData() const { return m_pSyncData.get(); }
    void SetSyncData(std::unique_ptr<INetSyncData> pSyncData) { m_pSyncData = std::move(pSyncData); }

    float m_fStreamInDistance = 0.0f;
    float m_fStreamOutDistance = std::numeric_limits<float>::infinity();

protected:
    /// Sends a packet to every client the element is created for; nothing while it has no id.
    void SendToRelated(const Packet& Out) const;
    void StampSyncTime();

    int32_t m_iType = ELEMENT_ELEMENT;
    uint16_t m_usFlags = NETOBJECT_DEFAULT_FLAGS;

private:
    friend class CNetObjectMgr;

    void DetachFromParent();

    CNetObjectMgr* m_pManager;
    Weak<CBaseObject> m_pResource;
    size_t m_uiSlot = 0;
    int32_t m_iId = INVALID_NETWORK_ID;
    CNetMachine* m_pSyncer = nullptr;
    int32_t m_iPendingParentId = INVALID_NETWORK_ID;
    int32_t m_iDimension = 0;
    CNetObject* m_pParent = nullptr;
    CNetObject* m_apChildren[MAX_CHILDREN] = {};
    size_t m_uiChildCount = 0;
    std::string m_strName;
    uint32_t m_uiLastSyncTime = 0;
    int32_t m_iLowestCreatedIndex = -1;
    uint8_t m_aucClientState[MAX_CLIENTS];
    CArgumentMap m_Data;
    std::unique_ptr<INetSyncData> m_pSyncData;
    std::unique_ptr<INetBlender> m_pBlender;
};

} // namespace Lumen3D
