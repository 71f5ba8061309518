// The orders the server gives a client about the fourth game's session.
#include "Server/GameSession.h"

#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetMachine.h"
#include "Network/Packet.h"

namespace Lumen3D
{

namespace
{
// Writes the mode and then the episode as 32-bit integers. Only the join order adds a third
// integer, the host's index, so the default -1 is never sent. Every order goes reliable on the
// default channel.
void SendSessionOrder(CNetMachine* pClient, uint32_t uiId, int32_t iGameMode, int32_t iEpisode, int32_t iHost = -1)
{
    Packet Out(uiId);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(iGameMode);
    Writer.WriteInt32(iEpisode);
    if (uiId == PACKET_SESSION_JOIN)
        Writer.WriteInt32(iHost);
    pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}
} // namespace

void CGameSession::QuickMatch(CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode)
{
    // This pair is kept so that a later JoinSession naming this client as host can pass the same
    // mode and episode to the joining client.
    m_iGameMode = iGameMode;
    m_iEpisode = iEpisode;
    SendSessionOrder(pClient, PACKET_SESSION_QUICK_MATCH, iGameMode, iEpisode);
}

void CGameSession::HostSession(CNetMachine* pClient, int32_t iGameMode, int32_t iEpisode)
{
    m_iGameMode = iGameMode;
    m_iEpisode = iEpisode;
    SendSessionOrder(pClient, PACKET_SESSION_HOST, iGameMode, iEpisode);
}

void CGameSession::JoinSession(CNetMachine* pClient, const CGameSession& Host, int32_t iHostIndex)
{
    // A joining client takes the host's stored mode and episode, not its own. For example, a host
    // set by HostSession(client, 2, 1) gives the joining client an order carrying 2, 1 and the
    // host's index.
    m_iGameMode = Host.m_iGameMode;
    m_iEpisode = Host.m_iEpisode;
    SendSessionOrder(pClient, PACKET_SESSION_JOIN, m_iGameMode, m_iEpisode, iHostIndex);
}

} // namespace Lumen3D
