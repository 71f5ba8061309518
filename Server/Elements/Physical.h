// CServerPhysical: an entity that moves by itself; adds the velocities that its
// sync record carries. Never made on its own.
#pragma once

#include "Server/Elements/Entity.h"

namespace Lumen3D
{

class CServerPhysical : public CServerEntity
{
public:
    explicit CServerPhysical(CNetObjectMgr* pManager);

    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;

    CVector3D m_vecVelocity;
    CVector3D m_vecTurnVelocity;
};

} // namespace Lumen3D
