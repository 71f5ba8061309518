// A networked element: its state, its packets and the framing of its records.
#include "Multiplayer/NetObject.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/OS.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/DataTable.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/PacketIds.h"

#include <cstring>

namespace Lumen3D
{

namespace
{
// Keys of element data read from a client are held to what any script would use.
constexpr uint32_t MAX_DATA_KEY_LENGTH = 1024;
} // namespace

CNetObject::CNetObject(CNetObjectMgr* pManager) : m_pManager(pManager)
{
    // Each client byte starts with only the exists bit set: the element may exist for anyone and
    // is created for no one.
    memset(m_aucClientState, NETOBJECT_CLIENT_EXISTS, sizeof(m_aucClientState));
}

CNetObject::~CNetObject()
{
    m_Data.Clear();
}

CArgument* CNetObject::CreateArgument()
{
    return new CArgumentNetObject(m_iId, m_pManager, this);
}

void CNetObject::SendToRelated(const Packet& Out) const
{
    // An element with no manager or no network id yet sends nothing. The manager then narrows the
    // send to joined clients that have the element created.
    if (m_pManager && m_iId != INVALID_NETWORK_ID)
        m_pManager->SendObjectRelatedPacket(Out, const_cast<CNetObject*>(this));
}

void CNetObject::StampSyncTime()
{
    // Milliseconds held in 32 bits wrap after about 49.7 days.
    m_uiLastSyncTime = static_cast<uint32_t>(OS::GetMilliseconds());
}

void CNetObject::DetachFromParent()
{
    if (!m_pParent)
        return;
    // The parent's slot is nulled rather than compacted. The array keeps holes, and SetParent
    // fills the first null entry it finds.
    for (CNetObject*& pChild : m_pParent->m_apChildren)
    {
        if (pChild == this)
        {
            pChild = nullptr;
            --m_pParent->m_uiChildCount;
            break;
        }
    }
    m_pParent = nullptr;
}

bool CNetObject::SetParent(CNetObject* pParent)
{
    // Setting the current parent again returns false and sends no parent packet.
    if (pParent == m_pParent)
        return false;
    // An element cannot hang below itself, however deep: the dimension and position lookups would never end.
    for (CNetObject* pAncestor = pParent; pAncestor; pAncestor = pAncestor->m_pParent)
    {
        if (pAncestor == this)
            return false;
    }
    // The element is detached before the new parent's slots are searched. An attach that fails
    // therefore leaves it with no parent, and the packet then carries INVALID_NETWORK_ID.
    DetachFromParent();
    bool bAttached = true;
    if (pParent)
    {
        // If all of the new parent's child slots are taken, false is returned. The packet still
        // goes out, so clients learn that the element is now parentless.
        bAttached = false;
        for (CNetObject*& pChild : pParent->m_apChildren)
        {
            if (!pChild)
            {
                pChild = this;
                ++pParent->m_uiChildCount;
                m_pParent = pParent;
                bAttached = true;
                break;
            }
        }
    }
    CRecordListPacket Out(PACKET_ELEMENT_PARENT);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(m_iId);
    Writer.WriteInt32(m_pParent ? m_pParent->m_iId : INVALID_NETWORK_ID);
    // The single record is counted and the packet sealed; it is sent only when both steps succeed.
    if (Out.CountRecord() && Out.Finish())
        SendToRelated(Out);
    return bAttached;
}

void CNetObject::Remove()
{
    // The order is: leave the parent, destroy each child through the manager, then drop the name
    // from the manager's name index.
    DetachFromParent();
    for (CNetObject*& pChild : m_apChildren)
    {
        if (!pChild)
            continue;
        // The child is held strongly, so destroying it cannot free it while this loop still uses
        // the entry.
        Strong<CNetObject> pHeld = pChild;
        // A child is only cut loose, and survives as a root element, in two cases: there is no
        // manager, or DestroyObject refuses because the child is already deleting or cannot be
        // deleted.
        if (!m_pManager || !m_pManager->DestroyObject(pHeld.Get(), false, true))
            pHeld->DetachFromParent();
        // Destruction detached it already; a child that refused is detached above.
        pChild = nullptr;
    }
    m_uiChildCount = 0;
    // Reporting the old name with an empty new name makes the manager's name index forget this
    // element.
    if (!m_strName.empty() && m_pManager)
        m_pManager->OnObjectNamed(this, m_strName, std::string());
    m_strName.clear();
}

bool CNetObject::WriteIdentifier(Stream* pStream) const
{
    CBinaryWriter Writer(pStream);
    // Writes 8 bytes, type then id, which the record framing counts inside the record length.
    return Writer.WriteInt32(m_iType) && Writer.WriteInt32(m_iId);
}

bool CNetObject::WriteCreatePacket(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    // The create layout is syncer index, parent id, dimension, name and data table, followed by
    // the sync data's create part. ReadCreatePacket reads the same fields in the same order.
    if (!Writer.WriteInt32(GetSyncerIndex()) || !Writer.WriteInt32(m_pParent ? m_pParent->m_iId : INVALID_NETWORK_ID) ||
        !Writer.WriteInt32(m_iDimension) || !Writer.WriteString(m_strName) || !WriteDataTable(pStream, m_Data))
        return false;
    if (m_pSyncData && !m_pSyncData->WriteCreatePart(pStream))
        return false;
    // The sync time is stamped only once the whole create part has been written.
    StampSyncTime();
    return true;
}

bool CNetObject::ReadCreatePacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    int32_t iSyncer, iParent, iDimension;
    std::string strName;
    uint16_t usCount;
    if (!Reader.ReadInt32(iSyncer))
        return false;
    // The syncer is applied at once. It is ignored while a forced syncer is set, and an index with
    // no machine clears the syncer.
    SetSyncerId(iSyncer);
    if (!Reader.ReadInt32(iParent))
        return false;
    // The parent is looked up when the element is registered; a registered one keeps the parent it has.
    if (!HasFlag(NETOBJECT_REGISTERED))
        m_iPendingParentId = iParent;
    if (!Reader.ReadInt32(iDimension))
        return false;
    // The dimension is stored directly, without the dimension packet that SetDimension sends.
    m_iDimension = iDimension;
    if (!Reader.ReadString(strName))
        return false;
    // An empty name is passed as null, which SetName turns back into an empty string, so any
    // registered name is dropped.
    SetName(strName.empty() ? nullptr : strName.c_str());
    if (!Reader.ReadUInt16(usCount))
        return false;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        std::string strKey;
        uint8_t ucTag;
        // Each entry is a key, a one-byte tag, then the value in that tag's encoding. An overlong
        // key or a failed read returns false, and the entries read before it stay in the table.
        if (!Reader.ReadString(strKey) || strKey.size() > MAX_DATA_KEY_LENGTH || !Reader.ReadUInt8(ucTag))
            return false;
        Strong<CArgument> pValue = Strong<CArgument>::Adopt(ucTag == ARGUMENT_NETOBJECT
                                                                ? new CArgumentNetObject(INVALID_NETWORK_ID, m_pManager)
                                                                : CArgument::Create(ucTag));
        // A tag that yields no argument stops the read in the same way as a failed value read.
        if (!pValue || !pValue->Read(pStream))
            return false;
        StoreDataValue(m_Data, strKey, pValue.Get());
    }
    // The sync data's create part follows the data table. Without sync data nothing more is read.
    if (m_pSyncData && !m_pSyncData->ReadCreatePart(pStream))
        return false;
    StampSyncTime();
    return true;
}

bool CNetObject::ReadSyncPacket(Stream* pStream)
{
    // Without sync data there is nothing to read, yet the sync time is still stamped.
    if (m_pSyncData && !m_pSyncData->ReadSyncPart(pStream))
        return false;
    StampSyncTime();
    return true;
}

bool CNetObject::WriteSyncPacket(Stream* pStream)
{
    if (m_pSyncData && !m_pSyncData->WriteSyncPart(pStream))
        return false;
    StampSyncTime();
    return true;
}

bool CNetObject::CanSendSync()
{
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
        return false;
    // With the detached-only flag, any parent at all blocks sync. The per-machine overload below
    // narrows this.
    return !(HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent);
}

bool CNetObject::CanSendSync(CNetMachine* pMachine)
{
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
        return false;
    // For one client, only a parent that this client has created blocks sync.
    if (HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent && m_pParent->IsCreatedFor(pMachine))
        return false;
    // A client never receives sync for an element it syncs itself, and nobody receives sync while
    // the element has no syncer.
    return m_pSyncer && m_pSyncer != pMachine;
}

bool CNetObject::CanBeSyncer(CNetMachine*)
{
    return HasFlag(NETOBJECT_NETWORKED);
}

bool CNetObject::CanExistForMachine(CNetMachine* pMachine)
{
    // All three checks must pass: networked, the client's exists bit (set by default), and the
    // default-existence flag.
    return HasFlag(NETOBJECT_NETWORKED) && ExistsFor(pMachine) && HasFlag(NETOBJECT_DEFAULT_EXISTANCE);
}

bool CNetObject::SetPosition(const CVector3D&)
{
    // The base element reports no position. A false result makes the grid place the element
    // everywhere, and distance checks treat the distance as unknown.
    return false;
}

bool CNetObject::GetPosition(CVector3D&)
{
    return false;
}

bool CNetObject::SetRotation(const CVector3D&)
{
    return false;
}

bool CNetObject::GetRotation(CVector3D&)
{
    return false;
}

void CNetObject::SetName(const char* szName)
{
    // Null and empty both mean no name.
    std::string strNew = szName ? szName : "";
    // The manager is told before the member changes, so it still receives the old name to erase.
    if (m_pManager)
        m_pManager->OnObjectNamed(this, m_strName, strNew);
    m_strName = std::move(strNew);
    CRecordListPacket Out(PACKET_ELEMENT_NAME);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(m_iId);
    Writer.WriteString(m_strName);
    // The name packet goes out even when the name is unchanged.
    if (Out.CountRecord() && Out.Finish())
        SendToRelated(Out);
}

void CNetObject::SetDimension(int32_t iDimension)
{
    // An unchanged dimension sends nothing.
    if (iDimension == m_iDimension)
        return;
    m_iDimension = iDimension;
    CRecordListPacket Out(PACKET_ELEMENT_DIMENSION);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(m_iId);
    Writer.WriteInt32(m_iDimension);
    if (Out.CountRecord() && Out.Finish())
        SendToRelated(Out);
}

int32_t CNetObject::GetEffectiveDimension() const
{
    // A child uses its root ancestor's dimension. A car in dimension 2 with a child set to 0
    // counts the child as 2. SetParent's cycle check keeps this recursion finite.
    return m_pParent ? m_pParent->GetEffectiveDimension() : m_iDimension;
}

int32_t CNetObject::GetSyncerIndex() const
{
    // With no syncer this returns INVALID_CLIENT_ID; otherwise it returns the machine's slot
    // index.
    return m_pSyncer ? m_pSyncer->m_iIndex : INVALID_CLIENT_ID;
}

void CNetObject::SetSyncer(CNetMachine* pMachine, bool bForced)
{
    if (pMachine != m_pSyncer)
    {
        // On a transient element, the outgoing syncer's keep-alive flag is dropped when the syncer
        // changes.
        if (m_pSyncer && HasFlag(NETOBJECT_TRANSIENT))
            SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
        m_pSyncer = pMachine;
        CNetMachines* pMachines = m_pManager ? m_pManager->GetMachines() : nullptr;
        // This is logged only when the local machine takes over an element that already has a
        // network id.
        if (m_iId != INVALID_NETWORK_ID && pMachine && pMachines && pMachines->GetLocalMachine() == pMachine &&
            m_pManager->GetContext())
            m_pManager->GetContext()->Log("Became syncer of %i", m_iId);
        CRecordListPacket Out(PACKET_ELEMENT_SYNCER);
        CBinaryWriter Writer(&Out);
        Writer.WriteInt32(m_iId);
        Writer.WriteInt32(GetSyncerIndex());
        if (Out.CountRecord() && Out.Finish())
            SendToRelated(Out);
    }
    // The forced flag is updated even when the syncer is unchanged, so calling again with bForced
    // false releases the lock.
    if (pMachine)
        SetFlag(NETOBJECT_FORCED_SYNCER, bForced);
    else
    {
        SetFlag(NETOBJECT_FORCED_SYNCER, false);
        if (HasFlag(NETOBJECT_TRANSIENT))
            SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
    }
}

void CNetObject::SetSyncerId(int32_t iIndex)
{
    // A forced syncer can only be changed through SetSyncer, never from an index read in a create
    // packet.
    if (HasFlag(NETOBJECT_FORCED_SYNCER))
        return;
    CNetMachines* pMachines = m_pManager ? m_pManager->GetMachines() : nullptr;
    SetSyncer(pMachines ? pMachines->Get(iIndex) : nullptr, false);
}

void CNetObject::SetCreatedFor(CNetMachine* pMachine, bool bCreated)
{
    if (!pMachine || pMachine->m_iIndex < 0 || pMachine->m_iIndex >= MAX_CLIENTS)
        return;
    int32_t iIndex = pMachine->m_iIndex;
    bool bWas = (m_aucClientState[iIndex] & NETOBJECT_CLIENT_CREATED) != 0;
    if (bCreated)
    {
        // m_iLowestCreatedIndex caches the smallest client index that holds the element, or -1 for
        // none. Streaming gives automatic syncership to that client.
        if (m_iLowestCreatedIndex == -1 || m_iLowestCreatedIndex > iIndex)
            m_iLowestCreatedIndex = iIndex;
        m_aucClientState[iIndex] |= NETOBJECT_CLIENT_CREATED;
    }
    else
    {
        m_aucClientState[iIndex] &= ~NETOBJECT_CLIENT_CREATED;
        if (m_iLowestCreatedIndex == iIndex)
        {
            // The next set bit is searched only when the lowest one is cleared, and only upward,
            // since no lower bit can be set. For example, with 3 and 7 created, clearing 3 finds
            // 7.
            m_iLowestCreatedIndex = -1;
            for (int32_t i = iIndex + 1; i < MAX_CLIENTS; ++i)
            {
                if (m_aucClientState[i] & NETOBJECT_CLIENT_CREATED)
                {
                    m_iLowestCreatedIndex = i;
                    break;
                }
            }
        }
    }
    // The manager's per-client bitset is told only of real changes, and only for registered
    // elements.
    if (bWas != bCreated && m_pManager && HasFlag(NETOBJECT_REGISTERED))
        m_pManager->OnObjectCreatedFor(this, iIndex, bCreated);
}

bool CNetObject::IsCreatedFor(const CNetMachine* pMachine) const
{
    return pMachine && IsCreatedFor(pMachine->m_iIndex);
}

bool CNetObject::IsCreatedFor(int32_t iIndex) const
{
    return iIndex >= 0 && iIndex < MAX_CLIENTS && (m_aucClientState[iIndex] & NETOBJECT_CLIENT_CREATED) != 0;
}

void CNetObject::SetExistsFor(CNetMachine* pMachine, bool bExists)
{
    if (!pMachine || pMachine->m_iIndex < 0 || pMachine->m_iIndex >= MAX_CLIENTS)
        return;
    uint8_t& ucState = m_aucClientState[pMachine->m_iIndex];
    // Only the exists bit changes; the created bit is kept.
    ucState = bExists ? (ucState | NETOBJECT_CLIENT_EXISTS) : (ucState & ~NETOBJECT_CLIENT_EXISTS);
}

bool CNetObject::ExistsFor(const CNetMachine* pMachine) const
{
    return pMachine && pMachine->m_iIndex >= 0 && pMachine->m_iIndex < MAX_CLIENTS &&
           (m_aucClientState[pMachine->m_iIndex] & NETOBJECT_CLIENT_EXISTS) != 0;
}

void CNetObject::ClearExistsFor()
{
    // Restores the exists bit for every client; created bits are left untouched.
    for (uint8_t& ucState : m_aucClientState)
        ucState |= NETOBJECT_CLIENT_EXISTS;
}

bool CNetObject::SetData(std::string_view Key, const CArgument* pValue, bool bReplicate)
{
    // The data packet is built and sent before the value is stored. An entry that cannot be
    // encoded is still stored locally.
    if (bReplicate && m_iId != INVALID_NETWORK_ID)
    {
        CRecordListPacket Out(PACKET_ELEMENT_DATA);
        CBinaryWriter Writer(&Out);
        // A value without an encoding is not sent at all rather than sent cut short.
        if (Writer.WriteInt32(m_iId) && Writer.WriteUInt16(1) && WriteDataEntry(&Out, Key, pValue) &&
            Out.CountRecord() && Out.Finish())
            SendToRelated(Out);
    }
    // A failed store returns false and fires no event.
    if (!StoreDataValue(m_Data, Key, pValue))
        return false;
    if (m_pManager)
        m_pManager->GetEvents().OnElementSetData(this, Key, pValue);
    return true;
}

void CNetObject::RemoveData(std::string_view Key)
{
    // Only a key that was present is announced as removed.
    if (!m_Data.Remove(Key))
        return;
    CRecordListPacket Out(PACKET_ELEMENT_DATA);
    CBinaryWriter Writer(&Out);
    // A removal is sent as a one-entry data packet whose value is null.
    if (Writer.WriteInt32(m_iId) && Writer.WriteUInt16(1) && WriteDataEntry(&Out, Key, nullptr) && Out.CountRecord() &&
        Out.Finish())
        SendToRelated(Out);
    if (m_pManager)
        m_pManager->GetEvents().OnElementRemoveData(this, Key);
}

void CNetObject::ClearData()
{
    // Clearing fires no per-key events.
    m_Data.Clear();
    CRecordListPacket Out(PACKET_ELEMENT_DATA_CLEARED);
    CBinaryWriter(&Out).WriteInt32(m_iId);
    if (Out.CountRecord() && Out.Finish())
        SendToRelated(Out);
}

bool CNetObject::GetDistanceToMachine(CNetMachine* pMachine, float& fDistance)
{
    CNetObject* pPlayer = pMachine ? pMachine->GetPlayer() : nullptr;
    CVector3D vecPlayer, vecThis;
    // Both the machine's player and this element must report a position. Otherwise the result is
    // false, which streaming reads as an unknown distance.
    if (!pPlayer || !pPlayer->GetPosition(vecPlayer) || !GetPosition(vecThis))
        return false;
    fDistance = (vecThis - vecPlayer).Length();
    return true;
}

} // namespace Lumen3D
