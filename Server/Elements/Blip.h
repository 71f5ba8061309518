// CServerBlip: a mark on the radar and map, standing on its own or following
// the element it is attached to.
#pragma once

#include "Multiplayer/NetObject.h"

namespace Lumen3D
{

/// Bits of a blip's flags byte.
enum eBlipFlags : uint8_t
{
    BLIP_FLAG_DEFAULT = 1,
    BLIP_FLAG_SECOND = 2,
    BLIP_FLAG_ICON = 4,
};

class CServerBlip : public CNetObject
{
public:
    explicit CServerBlip(CNetObjectMgr* pManager);

    bool ReadCreatePacket(Stream* pStream) override;
    bool WriteCreatePacket(Stream* pStream) override;
    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;
    /// Its own position; while attached to a placed element it shows that one's.
    bool SetPosition(const CVector3D& vecPosition) override;
    bool GetPosition(CVector3D& vecPosition) override;

    CVector3D m_vecPosition;
    uint8_t m_ucBlipFlags = BLIP_FLAG_DEFAULT;
    uint8_t m_ucSize = 3;
    /// The icon when BLIP_FLAG_ICON is set, else the colour.
    int32_t m_iIconOrColour = 0xFF00FF;
};

} // namespace Lumen3D
