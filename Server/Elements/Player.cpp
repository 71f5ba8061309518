// The player: its flags and the position packet.
#include "Server/Elements/Player.h"

#include "Multiplayer/PacketIds.h"
#include "Server/Elements/ElementPackets.h"

namespace Lumen3D
{

CServerPlayer::CServerPlayer(CNetObjectMgr* pManager) : CServerPed(pManager)
{
    m_iType = ELEMENT_PLAYER;
    SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
}

bool CServerPlayer::SetPosition(const CVector3D& vecPosition)
{
    CServerPed::SetPosition(vecPosition);
    CElementPacket Out(PACKET_PLAYER_POSITION, this);
    Out.Writer().Write(vecPosition);
    Out.SendToRelated();
    return true;
}

} // namespace Lumen3D
