// The blip's create part and position sync.
#include "Server/Elements/Blip.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"

namespace Lumen3D
{

namespace
{
// Entities carry bit 2 of the type: a blip attached to one shows the entity's position.
constexpr int32_t POSITIONED_TYPE_BIT = 4;
} // namespace

CServerBlip::CServerBlip(CNetObjectMgr* pManager) : CNetObject(pManager)
{
    m_iType = ELEMENT_BLIP;
    SetFlag(NETOBJECT_FIND_SYNCER, false);
    SetFlag(NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ONLY_SYNC_IF_DETACHED, true);
}

bool CServerBlip::SetPosition(const CVector3D& vecPosition)
{
    m_vecPosition = vecPosition;
    return true;
}

bool CServerBlip::GetPosition(CVector3D& vecPosition)
{
    CNetObject* pParent = GetParent();
    if (pParent && (pParent->GetType() & POSITIONED_TYPE_BIT) && pParent->GetPosition(vecPosition))
        return true;
    vecPosition = m_vecPosition;
    return true;
}

bool CServerBlip::WriteCreatePacket(Stream* pStream)
{
    CVector3D vecPosition;
    GetPosition(vecPosition);
    CBinaryWriter Writer(pStream);
    return CNetObject::WriteCreatePacket(pStream) && Writer.Write(vecPosition) && Writer.WriteUInt8(m_ucBlipFlags) &&
           Writer.WriteUInt8(m_ucSize) && Writer.WriteInt32(m_iIconOrColour);
}

bool CServerBlip::ReadCreatePacket(Stream* pStream)
{
    // The position of a blip is not taken from a create record: it comes with the sync part.
    CBinaryReader Reader(pStream);
    return CNetObject::ReadCreatePacket(pStream) && Reader.ReadUInt8(m_ucBlipFlags) && Reader.ReadUInt8(m_ucSize) &&
           Reader.ReadInt32(m_iIconOrColour);
}

bool CServerBlip::WriteSyncPacket(Stream* pStream)
{
    CVector3D vecPosition;
    GetPosition(vecPosition);
    return CNetObject::WriteSyncPacket(pStream) && CBinaryWriter(pStream).Write(vecPosition);
}

bool CServerBlip::ReadSyncPacket(Stream* pStream)
{
    CVector3D vecPosition;
    if (!CNetObject::ReadSyncPacket(pStream) || !CBinaryReader(pStream).Read(vecPosition))
        return false;
    if (!GetParent())
        m_vecPosition = vecPosition;
    return true;
}

} // namespace Lumen3D
