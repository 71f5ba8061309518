// CServerMarker: a sphere marking a place in the world.
#pragma once

#include "Multiplayer/NetObject.h"

namespace Lumen3D
{

class CServerMarker : public CNetObject
{
public:
    explicit CServerMarker(CNetObjectMgr* pManager);

    bool ReadCreatePacket(Stream* pStream) override;
    bool WriteCreatePacket(Stream* pStream) override;
    bool SetPosition(const CVector3D& vecPosition) override;
    bool GetPosition(CVector3D& vecPosition) override;

    CVector3D m_vecPosition;
    float m_fRadius = 1.0f;
};

} // namespace Lumen3D
