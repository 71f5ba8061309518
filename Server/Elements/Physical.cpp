// The physical sync record: matrix, velocity, turn velocity.
#include "Server/Elements/Physical.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"

namespace Lumen3D
{

CServerPhysical::CServerPhysical(CNetObjectMgr* pManager) : CServerEntity(pManager)
{
    m_iType = ELEMENT_PHYSICAL;
}

bool CServerPhysical::WriteSyncPacket(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    return CServerEntity::WriteSyncPacket(pStream) && Writer.Write(m_vecVelocity) && Writer.Write(m_vecTurnVelocity);
}

bool CServerPhysical::ReadSyncPacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    return CServerEntity::ReadSyncPacket(pStream) && Reader.Read(m_vecVelocity) && Reader.Read(m_vecTurnVelocity);
}

} // namespace Lumen3D
