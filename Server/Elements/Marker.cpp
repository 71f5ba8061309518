// The marker's create part.
#include "Server/Elements/Marker.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"

namespace Lumen3D
{

// A marker is never synced: no syncer is sought and no sync record is sent, so clients learn its
// position and radius from the create record alone; it still streams by distance.
CServerMarker::CServerMarker(CNetObjectMgr* pManager) : CNetObject(pManager)
{
    m_iType = ELEMENT_MARKER;
    SetFlag(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_ONLY_SYNC_IF_DETACHED, false);
    SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
}

// Stores the value only; no packet is sent from here.
bool CServerMarker::SetPosition(const CVector3D& vecPosition)
{
    m_vecPosition = vecPosition;
    return true;
}

bool CServerMarker::GetPosition(CVector3D& vecPosition)
{
    vecPosition = m_vecPosition;
    return true;
}

// The base part, then position and radius; ReadCreatePacket reads them in the same order.
bool CServerMarker::WriteCreatePacket(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    return CNetObject::WriteCreatePacket(pStream) && Writer.Write(m_vecPosition) && Writer.WriteSingle(m_fRadius);
}

bool CServerMarker::ReadCreatePacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    return CNetObject::ReadCreatePacket(pStream) && Reader.Read(m_vecPosition) && Reader.ReadSingle(m_fRadius);
}

} // namespace Lumen3D
