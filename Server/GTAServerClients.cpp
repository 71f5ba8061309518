// The game server's side of its clients: its own client record, the packet
// gate that lets nothing but the game file check through until it is passed,
// and the check itself.
#include "Server/GTAServer.h"

#include "Engine/Core/Context.h"
#include "Multiplayer/PacketIds.h"
#include "Network/DisconnectReason.h"
#include "Server/GameFileCheck.h"

#include <cstdlib>

namespace Lumen3D
{

namespace
{
constexpr size_t ADDRESS_TEXT_SIZE = 128;
} // namespace

CNetMachine* ROZOVizova::NewMachine(CManager* pManager)
{
    auto* pClient = new CGTAClient(pManager);
    const CCVar* pTrainers = m_CVars.Find("trainers");
    pClient->m_bTrainers = !pTrainers || strtol(pTrainers->m_strValue.c_str(), nullptr, 10) != 0;
    return pClient;
}

void ROZOVizova::ProcessPacket(tPeerHandle pPeer, uint32_t uiPacketId, Stream* pStream)
{
    // Every record in a slot was made by NewMachine above.
    auto* pClient = static_cast<CGTAClient*>(m_Machines.GetMachineFromPeer(pPeer));
    bool bAdmitted;
    if (!pClient)
        bAdmitted = uiPacketId == PACKET_CONNECT_REQUEST;
    else if (uiPacketId == PACKET_GAME_FILE_CHECK)
        bAdmitted = !pClient->m_bAnticheatVerified;
    else
        bAdmitted = pClient->m_bAnticheatVerified;
    if (!bAdmitted)
        return;

    // The peer-to-peer relay of client-created elements is offered the packet here first.
    if (uiPacketId == PACKET_GAME_FILE_CHECK)
    {
        OnGameFileCheck(pClient, pStream);
        return;
    }
    if (uiPacketId >= PACKET_GAME_FIRST)
        return; // the game packets are handled here once the game's elements exist
    CBaseServer::ProcessPacket(pPeer, uiPacketId, pStream);
}

void ROZOVizova::OnPlayerJoin(CNetMachine* pClient)
{
    Packet Request(PACKET_GAME_FILE_CHECK);
    if (WriteGameFileList(&Request, m_GameSettings.m_AnticheatFiles))
        pClient->SendPacket(Request, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void ROZOVizova::OnPlayerJoined(CNetMachine*)
{
    // The minute duration, clock, weather, game timer and bridge state go to the
    // new player here once the world clock exists.
}

void ROZOVizova::OnGameFileCheck(CGTAClient* pClient, Stream* pStream)
{
    char szAddress[ADDRESS_TEXT_SIZE];
    if (!pClient->m_Address.ToString(szAddress, sizeof(szAddress)))
    {
        DisconnectPeer(pClient->m_pPeer, DISCONNECT_FAILED);
        return;
    }
    size_t uiFailed = 0;
    switch (CheckGameFileAnswer(pStream, m_GameSettings.m_AnticheatFiles, uiFailed))
    {
    case GAME_FILE_CHECK_PASSED:
        pClient->m_bAnticheatVerified = true;
        return;
    case GAME_FILE_CHECK_WRONG_COUNT:
        m_pContext->LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED]", szAddress);
        break;
    case GAME_FILE_CHECK_MISMATCH:
        m_pContext->LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED - %s]", szAddress,
                            m_GameSettings.m_AnticheatFiles[uiFailed].m_strGamePath.c_str());
        break;
    }
    DisconnectPeer(pClient->m_pPeer, DISCONNECT_ANTICHEAT);
}

} // namespace Lumen3D
