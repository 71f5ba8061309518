// CServerPickup: something lying in the world for a ped to collect.
#pragma once

#include "Multiplayer/NetObject.h"

namespace Lumen3D
{

class CServerPickup : public CNetObject
{
public:
    explicit CServerPickup(CNetObjectMgr* pManager);

    bool ReadCreatePacket(Stream* pStream) override;
    bool WriteCreatePacket(Stream* pStream) override;
    bool SetPosition(const CVector3D& vecPosition) override;
    bool GetPosition(CVector3D& vecPosition) override;

    CVector3D m_vecPosition;
    int32_t m_iModel = 0;
    uint8_t m_ucPickupType = 2;
    int32_t m_iPickupValue = 0;
};

} // namespace Lumen3D
