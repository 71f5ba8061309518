// The game server's side of its clients: its own client record, the stage that
// lets nothing but the game file check through until it is passed, the check
// itself and its time limit.
#include "Engine/Core/OS.h"
#include "Engine/Streams/BinaryReader.h"
#include "Multiplayer/PacketIds.h"
#include "Network/DisconnectReason.h"
#include "Server/GTAServer.h"
#include "Server/GameFileCheck.h"

#include <algorithm>
#include <cstdio>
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

void ROZOVizova::RegisterGamePackets()
{
    m_Packets.Register<&ROZOVizova::OnGameFileCheck>(CLIENT_STAGE_ADMITTED, PACKET_GAME_FILE_CHECK, "game file check",
                                                     this);
    m_pGameEvents = std::make_unique<CGameEvents>(m_pResourceMgr->GetEventHandlers());
    m_pGamePackets = std::make_unique<CGamePackets>(this, m_pGameEvents.get());
    m_pPeer2Peer = std::make_unique<CPeer2PeerSystem>(this);
}

eClientStage ROZOVizova::GetClientStage(const CNetMachine* pClient) const
{
    if (!pClient)
        return CLIENT_STAGE_CONNECTED;
    // Every record in a slot was made by NewMachine above.
    bool bVerified = static_cast<const CGTAClient*>(pClient)->m_bAnticheatVerified;
    return bVerified ? CLIENT_STAGE_VERIFIED : CLIENT_STAGE_ADMITTED;
}

void ROZOVizova::OnPlayerJoin(CNetMachine* pClient)
{
    // 0 stands for no deadline: a real one is never allowed to read as that.
    uint64_t uiTimeout = static_cast<uint64_t>(m_GameSettings.m_fFileCheckTimeout * 1000.0f);
    static_cast<CGTAClient*>(pClient)->m_uiFileCheckDeadline = std::max<uint64_t>(OS::GetMilliseconds() + uiTimeout, 1);

    Packet Request(PACKET_GAME_FILE_CHECK);
    if (WriteGameFileList(&Request, m_GameSettings.m_AnticheatFiles))
        pClient->SendPacket(Request, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void ROZOVizova::OnPlayerJoined(CNetMachine* pClient)
{
    m_pWorld->SendJoinState(pClient);
}

void ROZOVizova::RefuseLateFileChecks()
{
    if (m_iPlayerCount == 0)
        return;
    const uint64_t uiNow = OS::GetMilliseconds();
    m_Machines.ForEach(
        [&](CNetMachine* pMachine)
        {
            auto* pClient = static_cast<CGTAClient*>(pMachine);
            if (pClient->m_bConsole || !pClient->m_pPeer || pClient->m_bAnticheatVerified ||
                pClient->m_uiFileCheckDeadline == 0 || uiNow < pClient->m_uiFileCheckDeadline)
                return;
            // Refused once: the slot stays taken until the transport reports the peer gone.
            pClient->m_uiFileCheckDeadline = 0;
            char szAddress[ADDRESS_TEXT_SIZE] = "";
            pClient->m_Address.ToString(szAddress, sizeof(szAddress));
            char szDetail[64];
            snprintf(szDetail, sizeof(szDetail), "timed out after %g s",
                     static_cast<double>(m_GameSettings.m_fFileCheckTimeout));
            RefuseConnection(pClient->m_pPeer, REFUSAL_CRC_CHECK_FAILED, szAddress, szDetail);
        });
}

bool ROZOVizova::OnGameFileCheck(tPeerHandle pPeer, CNetMachine* pMachine, CBinaryReader& Reader)
{
    // An answer cut short fails the check like a wrong one: it is refused, never a bad packet.
    auto* pClient = static_cast<CGTAClient*>(pMachine);
    char szAddress[ADDRESS_TEXT_SIZE];
    if (!pClient->m_Address.ToString(szAddress, sizeof(szAddress)))
    {
        DisconnectPeer(pPeer, DISCONNECT_FAILED);
        return true;
    }
    size_t uiFailed = 0;
    switch (CheckGameFileAnswer(Reader.GetStream(), m_GameSettings.m_AnticheatFiles, uiFailed))
    {
    case GAME_FILE_CHECK_PASSED:
        pClient->m_bAnticheatVerified = true;
        break;
    case GAME_FILE_CHECK_WRONG_COUNT:
        RefuseConnection(pPeer, REFUSAL_CRC_CHECK_FAILED, szAddress);
        break;
    case GAME_FILE_CHECK_MISMATCH:
        RefuseConnection(pPeer, REFUSAL_CRC_CHECK_FAILED, szAddress,
                         m_GameSettings.m_AnticheatFiles[uiFailed].m_strGamePath.c_str());
        break;
    }
    return true;
}

} // namespace Lumen3D
