// CServerPhysical: an entity that moves by itself; adds the velocities that its
// sync record carries. Never made on its own.
#pragma once

#include "Server/Elements/Entity.h"

namespace Lumen3D
{

class CBinaryReader;

class CServerPhysical : public CServerEntity
{
public:
    explicit CServerPhysical(CNetObjectMgr* pManager);

    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;

    CVector3D m_vecVelocity;
    CVector3D m_vecTurnVelocity;

protected:
    /// The physical record as read, applied only once the whole record has read well.
    struct tPhysicalSync
    {
        CMatrix4x4 m_Matrix;
        CVector3D m_vecVelocity;
        CVector3D m_vecTurnVelocity;
    };

    /// Matrix, velocity, turn velocity: the record of objects, the start of the vehicle's.
    bool WritePhysicalRecord(Stream* pStream) const;
    static bool ReadPhysicalRecord(CBinaryReader& Reader, tPhysicalSync& Sync);
    void ApplyPhysicalRecord(const tPhysicalSync& Sync);
};

} // namespace Lumen3D
