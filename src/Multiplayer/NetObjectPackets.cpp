// The replication packets clients send: element sync, elements gone on the
// client, syncer requests. Nothing a client sends may change an element it does
// not sync, or one that does not exist for it; such input is refused and the
// packet reported through the packet table's rate-limited report.
#include "Engine/Core/Assert.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/StreamRangeStream.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/PacketIds.h"
#include "Multiplayer/PacketTable.h"

namespace Lumen3D
{

namespace
{
// Type and id of a sync record, which its length includes.
constexpr uint16_t SYNC_IDENTIFIER_SIZE = 8;
} // namespace

void CNetObjectMgr::RegisterPackets(CPacketTable& Table)
{
    Table.Register<&CNetObjectMgr::ReadSync>(CLIENT_STAGE_VERIFIED, PACKET_ELEMENT_SYNC, "element sync", this);
    Table.Register<&CNetObjectMgr::ReadDelete>(CLIENT_STAGE_VERIFIED, PACKET_ELEMENT_DELETE, "element delete", this);
    Table.Register<&CNetObjectMgr::ReadSyncerRequest>(CLIENT_STAGE_VERIFIED, PACKET_REQUEST_SYNCER, "syncer request",
                                                      this);
}

void CNetObjectMgr::SetReplaySync(bool bReplay, ePacketPriority ePriority, uint32_t uiFlags)
{
    m_bReplaySync = bReplay;
    m_eReplayPriority = ePriority;
    m_uiReplayFlags = uiFlags;
}

bool CNetObjectMgr::ReadSync(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    Stream* pStream = Reader.GetStream();
    uint16_t usCount;
    if (!pClient->m_bJoined || !Reader.ReadUInt16(usCount))
        return false;
    bool bClean = true;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        uint16_t usLength;
        int32_t iType, iId;
        if (!Reader.ReadUInt16(usLength) || usLength < SYNC_IDENTIFIER_SIZE || !Reader.ReadInt32(iType) ||
            !Reader.ReadInt32(iId))
            return false;
        uint64_t uiBodySize = usLength - SYNC_IDENTIFIER_SIZE;
        uint64_t uiBodyStart = pStream->Tell();
        if (pStream->GetLength() - uiBodyStart < uiBodySize)
            return false;
        // Only the element's syncer, holding it, may report its state; the type must be the element's own so
        // that a record meant for another class is never read into this one.
        CNetObject* pObject = GetObjectFromId(iId);
        if (pObject && pObject->GetSyncer() == pClient && pObject->IsCreatedFor(pClient) && pObject->GetType() == iType)
        {
            // The reader sees exactly the record's body and cannot run into the next record.
            CStreamRangeStream Body(pStream, uiBodyStart, uiBodySize);
            if (!pObject->ReadSyncPacket(&Body))
                bClean = false;
        }
        else
            bClean = false;
        if (!pStream->Seek(static_cast<int64_t>(uiBodyStart + uiBodySize), SEEK_ORIGIN_SET))
            return false;
    }
    if (m_bReplaySync)
        SendSync(pClient, m_eReplayPriority, m_uiReplayFlags);
    return bClean;
}

bool CNetObjectMgr::ReadDelete(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    uint16_t usCount;
    if (!Reader.ReadUInt16(usCount))
        return false;
    bool bClean = true;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        int32_t iId;
        if (!Reader.ReadInt32(iId))
            return false;
        Strong<CNetObject> pObject = GetObjectFromId(iId);
        if (!pObject || !pObject->IsCreatedFor(pClient))
        {
            bClean = false;
            continue;
        }
        pObject->SetCreatedFor(pClient, false);
        // The client dropped an element that exists only while its syncer has it: it is gone for good. The rest
        // of the list is still read, each id concerning only the sender's own copy.
        if ((pObject->GetSyncer() == pClient && pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER)) ||
            (pObject->HasFlag(NETOBJECT_TRANSIENT) && pObject->GetLowestCreatedIndex() == -1))
            DestroyObject(pObject.Get(), true, false);
        else if (pObject->GetSyncer() == pClient)
            pObject->SetSyncer(nullptr, false);
    }
    return bClean;
}

bool CNetObjectMgr::ReadSyncerRequest(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int32_t iId;
    if (!Reader.ReadInt32(iId))
        return false;
    CNetObject* pObject = GetObjectFromId(iId);
    // A client may only ask for an element it has; an unknown id is bad input, a forced syncer a plain refusal.
    if (!pObject || !pObject->IsCreatedFor(pClient))
        return false;
    if (pObject->CanBeSyncer(pClient) && !pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
        pObject->SetSyncer(pClient, false);
    return true;
}

} // namespace Lumen3D
