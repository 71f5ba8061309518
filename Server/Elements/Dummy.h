// CServerDummy: a named point for scripts; clients get the element but never
// its position.
#pragma once

#include "Multiplayer/NetObject.h"

namespace Lumen3D
{

class CServerDummy : public CNetObject
{
public:
    explicit CServerDummy(CNetObjectMgr* pManager);

    bool SetPosition(const CVector3D& vecPosition) override;
    bool GetPosition(CVector3D& vecPosition) override;

    CVector3D m_vecPosition;
};

} // namespace Lumen3D
