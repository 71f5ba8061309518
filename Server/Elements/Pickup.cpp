// The pickup's create part.
#include "Server/Elements/Pickup.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"

namespace Lumen3D
{

CServerPickup::CServerPickup(CNetObjectMgr* pManager) : CNetObject(pManager)
{
    m_iType = ELEMENT_PICKUP;
    // Pickups get no syncer and send no sync, so their state reaches clients only through the
    // create part below, streamed by distance.
    SetFlag(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_ONLY_SYNC_IF_DETACHED, false);
    SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
}

bool CServerPickup::SetPosition(const CVector3D& vecPosition)
{
    m_vecPosition = vecPosition;
    return true;
}

bool CServerPickup::GetPosition(CVector3D& vecPosition)
{
    vecPosition = m_vecPosition;
    return true;
}

bool CServerPickup::WriteCreatePacket(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    // The field order (base part, position, model, type, value) must match ReadCreatePacket.
    return CNetObject::WriteCreatePacket(pStream) && Writer.Write(m_vecPosition) && Writer.WriteInt32(m_iModel) &&
           Writer.WriteUInt8(m_ucPickupType) && Writer.WriteInt32(m_iPickupValue);
}

bool CServerPickup::ReadCreatePacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    // Unlike the sync readers, this reads straight into the members, so a read that stops early
    // leaves the fields before it already changed.
    return CNetObject::ReadCreatePacket(pStream) && Reader.Read(m_vecPosition) && Reader.ReadInt32(m_iModel) &&
           Reader.ReadUInt8(m_ucPickupType) && Reader.ReadInt32(m_iPickupValue);
}

} // namespace Lumen3D
