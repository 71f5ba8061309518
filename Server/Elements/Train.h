// CServerTrain: a vehicle on rails. It streams regardless of distance and
// stays with its syncer; on the track its sync is a position along it.
#pragma once

#include "Server/Elements/Vehicle.h"

namespace Lumen3D
{

class CServerTrain : public CServerVehicle
{
public:
    explicit CServerTrain(CNetObjectMgr* pManager);

    bool ReadCreatePacket(Stream* pStream) override;
    bool WriteCreatePacket(Stream* pStream) override;
    /// Off the rails a train sends the physical record; on them, where along the track it is and how fast.
    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;

    uint8_t m_ucTrack = 0;
    bool m_bTrainFlag0 = false;
    bool m_bDerailed = false;
    bool m_bHeadlights = true;
    bool m_bTaillights = true;
    float m_fTrackPosition = 0.0f;
    float m_fSpeed = 0.0f;

protected:
    uint8_t GetTrainFlags() const;
};

} // namespace Lumen3D
