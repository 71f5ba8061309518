// The physical sync record: matrix, velocity, turn velocity.
#include "Server/Elements/Physical.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Server/Elements/SyncValues.h"

namespace Lumen3D
{

CServerPhysical::CServerPhysical(CNetObjectMgr* pManager) : CServerEntity(pManager)
{
    // Derived constructors, such as the vehicle's and the train's, run after this one and set
    // their own type.
    m_iType = ELEMENT_PHYSICAL;
}

bool CServerPhysical::WritePhysicalRecord(Stream* pStream) const
{
    CBinaryWriter Writer(pStream);
    // The write order (matrix, velocity, turn velocity) must match ReadPhysicalRecord, and the
    // chain reports false at the first write that fails.
    return WriteMatrix(pStream) && Writer.Write(m_vecVelocity) && Writer.Write(m_vecTurnVelocity);
}

bool CServerPhysical::ReadPhysicalRecord(CBinaryReader& Reader, tPhysicalSync& Sync)
{
    // A value lands in Sync only after its floats are all finite, and the first failure ends the
    // read, so one NaN velocity rejects the whole record without touching the element.
    return ReadFinite(Reader, Sync.m_Matrix) && ReadFinite(Reader, Sync.m_vecVelocity) &&
           ReadFinite(Reader, Sync.m_vecTurnVelocity);
}

void CServerPhysical::ApplyPhysicalRecord(const tPhysicalSync& Sync)
{
    m_Matrix = Sync.m_Matrix;
    m_vecVelocity = Sync.m_vecVelocity;
    m_vecTurnVelocity = Sync.m_vecTurnVelocity;
}

bool CServerPhysical::WriteSyncPacket(Stream* pStream)
{
    return CNetObject::WriteSyncPacket(pStream) && WritePhysicalRecord(pStream);
}

bool CServerPhysical::ReadSyncPacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    tPhysicalSync Sync;
    // The base part is read before the record; if either fails, nothing is applied and the element
    // keeps its previous matrix and velocities.
    if (!CNetObject::ReadSyncPacket(pStream) || !ReadPhysicalRecord(Reader, Sync))
        return false;
    ApplyPhysicalRecord(Sync);
    return true;
}

} // namespace Lumen3D
