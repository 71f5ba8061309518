// The clients of CBaseServer: arrival on the game port, admission into a slot,
// the packets of admitted clients, and departure. The checks that decide
// whether a connect request is admitted live in CClientAdmission.
#include "Server/BaseServer.h"

#include "Engine/Core/Context.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Network/BadPacketReport.h"
#include "Network/DisconnectReason.h"
#include "Server/ClientAdmission.h"

#include <cstring>

namespace Lumen3D
{

namespace
{
// Text fields of chat and command packets hold at most this many bytes.
constexpr uint32_t MAX_CHAT_LENGTH = 4096;
// Command parameters this long or longer never reach the command system.
constexpr size_t MAX_COMMAND_PARAMETERS = 256;
// Address texts of the connection log line.
constexpr size_t CONNECT_ADDRESS_SIZE = 256;

/// Reads a u32 length in 1..4096 (0 allowed when bEmptyAllowed) and that many bytes.
bool ReadText(CBinaryReader& Reader, std::string& strText, bool bEmptyAllowed)
{
    uint32_t uiLength;
    if (!Reader.ReadUInt32(uiLength) || uiLength > MAX_CHAT_LENGTH || (uiLength == 0 && !bEmptyAllowed))
        return false;
    strText.assign(uiLength, '\0');
    if (!Reader.ReadBytes(strText.data(), uiLength))
        return false;
    // The text ends at its first zero byte, as it would in the client's own buffer.
    strText.resize(strlen(strText.c_str()));
    return true;
}

/// A chat line as clients receive it: length, value, text.
class CChatPacket : public Packet
{
public:
    CChatPacket(const char* szText, size_t uiLength, uint32_t uiValue) : Packet(PACKET_CHAT)
    {
        CBinaryWriter Writer(this);
        Writer.WriteUInt32(static_cast<uint32_t>(uiLength));
        Writer.WriteUInt32(uiValue);
        Writer.WriteBytes(szText, uiLength);
    }
};
} // namespace

CNetMachine* CBaseServer::NewMachine(CManager* pManager)
{
    return new CNetMachine(pManager);
}

void CBaseServer::OnPlayerJoin(CNetMachine*)
{
}

void CBaseServer::OnPlayerJoined(CNetMachine*)
{
}

void CBaseServer::SetManager(std::unique_ptr<CManager> pManager)
{
    m_pManager = std::move(pManager);
    if (!m_pManager)
        return;
    m_pManager->SetNetServer(m_pNetServer.get());
    m_pManager->SetMachines(&m_Machines);
}

bool CBaseServer::CreateConsoleClient()
{
    Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(NewMachine(m_pManager.get()));
    pConsole->m_strGameName = m_Settings.m_strGameName;
    pConsole->m_iGame = m_Settings.m_iGameId;
    pConsole->m_iIndex = CNetMachines::CONSOLE_INDEX;
    pConsole->m_bAdministrator = true;
    pConsole->m_bConsole = true;
    pConsole->m_strName = "Console";
    if (!m_Machines.Set(CNetMachines::CONSOLE_INDEX, pConsole.Get()))
        return false;
    m_pConsoleClient = pConsole;
    return true;
}

bool CBaseServer::StartAdmission()
{
    return m_pAdmission->Start();
}

void CBaseServer::PacketEvent(tPeerHandle pPeer, const uint8_t* pData, size_t uiLength)
{
    // A peer the server is sending away may still have packets in flight; a
    // refused client must not slip a second connect request in behind its refusal.
    if (m_ClosingPeers.count(pPeer))
        return;
    CNetServerCompatibilityShim::PacketEvent(pPeer, pData, uiLength);
}

bool CBaseServer::OnPlayerConnect(tPeerHandle pPeer)
{
    char szAddress[CONNECT_ADDRESS_SIZE] = "";
    CIPAddress Address;
    if (m_pNetServer->GetIPAddress(pPeer, Address))
        Address.ToString(szAddress, sizeof(szAddress));
    m_pContext->Log("CONNECT: %s is attempting to connect", szAddress);
    if (m_pEvents->OnPlayerConnect(szAddress))
    {
        // A script turned the address away: it is sent off as a script would kick it.
        m_pContext->LogWarn("CONNECT: %s revoked connection [REFUSED BY SCRIPT]", szAddress);
        DisconnectPeer(pPeer, DISCONNECT_KICKED);
        return false;
    }
    return true;
}

void CBaseServer::DisconnectPeer(tPeerHandle pPeer, uint32_t uiReason)
{
    m_ClosingPeers.insert(pPeer);
    m_pNetServer->Disconnect(pPeer, uiReason);
}

void CBaseServer::ProcessPacket(tPeerHandle pPeer, uint32_t uiPacketId, Stream* pStream)
{
    CNetMachine* pClient = m_Machines.GetMachineFromPeer(pPeer);
    if (!pClient)
    {
        // While its password is being checked a peer has no record yet, but it has asked already.
        if (uiPacketId == PACKET_CONNECT_REQUEST && !m_pAdmission->IsWaiting(pPeer))
            m_pAdmission->OnConnectRequest(pPeer, pStream);
        return;
    }
    switch (uiPacketId)
    {
    case PACKET_CLIENT_READY:
        OnReady(pClient);
        break;
    case PACKET_CHAT:
        OnChat(pClient, pStream);
        break;
    case PACKET_COMMAND:
        OnCommand(pClient, pStream);
        break;
    case PACKET_DISCONNECT_REQUEST:
        OnLeave(pPeer, pStream);
        break;
    case PACKET_STREAMING_SWITCH:
        OnStreamingSwitch(pClient, pStream);
        break;
    default:
        // Element sync, network events, key reports and syncer requests are handled
        // here once their subsystems exist; a repeated connect request is ignored.
        break;
    }
}

void CBaseServer::AdmitClient(tPeerHandle pPeer, const CIPAddress& Address, const std::string& strName, int32_t iGame)
{
    int32_t iSlot = m_Machines.FindFreeSlot(CNetMachines::CONSOLE_INDEX);
    Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(NewMachine(m_pManager.get()));
    const char* szGameName = m_pManager ? m_pManager->GetGamesList().GetName(iGame) : nullptr;
    pClient->m_pPeer = pPeer;
    pClient->m_strGameName = szGameName ? szGameName : "";
    pClient->m_iGame = iGame;
    pClient->m_iIndex = iSlot;
    pClient->m_Address = Address;
    pClient->m_strName = strName;
    pClient->m_bStreamingEnabled = false;
    if (!m_Machines.Set(iSlot, pClient.Get()))
        return;
    ++m_iPlayerCount;
    // The server listing learns of the new player here once the announcer exists.

    m_pEvents->OnPlayerJoin(pClient.Get());
    OnPlayerJoin(pClient.Get());

    SendCVars(pClient.Get());

    Packet Welcome(PACKET_CONNECTION_ACCEPTED);
    CBinaryWriter Writer(&Welcome);
    Writer.WriteUInt32(static_cast<uint32_t>(iSlot));
    Writer.WriteUInt16(m_Settings.m_usHTTPPort);
    Writer.WriteString(m_Settings.m_strHTTPURL);
    Writer.WriteUInt16(m_Settings.m_usSyncInterval);
    Writer.WriteUInt8(0);
    Writer.WriteUInt8(m_Settings.m_eSyncMethod);
    pClient->SendPacket(Welcome, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);

    SendGameMode(pClient.Get());
    SendServerName(pClient.Get());

    CRecordListPacket Added(PACKET_CLIENT_JOINED);
    CBinaryWriter(&Added).WriteUInt32(static_cast<uint32_t>(iSlot));
    if (pClient->Write(&Added) && Added.CountRecord() && Added.Finish())
        SendToClients(Added, nullptr, pClient.Get());

    Packet List(PACKET_CLIENT_LIST);
    CBinaryWriter ListWriter(&List);
    uint16_t usCount = 0;
    m_Machines.ForEach([&](CNetMachine*) { ++usCount; });
    ListWriter.WriteUInt16(usCount);
    ListWriter.WriteUInt16(static_cast<uint16_t>(m_Settings.m_iMaxPlayers));
    m_Machines.ForEach([&](CNetMachine* pMachine) {
        ListWriter.WriteUInt32(static_cast<uint32_t>(pMachine->m_iIndex));
        pMachine->Write(&List);
    });
    pClient->SendPacket(List, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void CBaseServer::OnReady(CNetMachine* pClient)
{
    // Joining happens once; a repeated ready request would raise OnPlayerJoined again.
    if (pClient->m_bJoined)
        return;
    pClient->m_bJoined = true;
    pClient->m_bStreamingEnabled = true;

    Packet Resources(PACKET_RESOURCE_LIST);
    // Running resources with client content are described here once resources exist.
    CBinaryWriter(&Resources).WriteUInt32(0);
    pClient->SendPacket(Resources, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);

    Strong<CNetMachine> pHold(pClient);
    OnPlayerJoined(pClient);
    m_pEvents->OnPlayerJoined(pClient);

    pClient->SendPlayer();
    pClient->SendPacket(Packet(PACKET_JOIN_COMPLETE), PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE,
                        PACKET_CHANNEL_DEFAULT);
}

void CBaseServer::OnChat(CNetMachine* pClient, Stream* pStream)
{
    CBinaryReader Reader(pStream);
    std::string strText;
    if (!ReadText(Reader, strText, false))
    {
        ReportBadPacket(pClient->m_pPeer, "chat");
        return;
    }
    if (!strText.empty())
        UserChat(pClient, strText.c_str());
}

void CBaseServer::UserChat(CNetMachine* pCaller, const char* szText)
{
    if (m_pEvents->OnPlayerChat(pCaller, szText))
        return;
    std::string strMessage = pCaller->m_strName + ": " + szText;
    m_pContext->Log("%s", strMessage.c_str());
    SendChat(nullptr, strMessage.data(), strMessage.size(), CHAT_TYPE_CHAT);
}

void CBaseServer::OnCommand(CNetMachine* pClient, Stream* pStream)
{
    CBinaryReader Reader(pStream);
    std::string strName, strParameters;
    if (!ReadText(Reader, strName, false) || !ReadText(Reader, strParameters, true))
    {
        ReportBadPacket(pClient->m_pPeer, "command");
        return;
    }
    Strong<CNetMachine> pHold(pClient);
    if (m_pEvents->OnPlayerCommand(pClient, strName.c_str(), strParameters.c_str()))
        return;
    if (strParameters.size() >= MAX_COMMAND_PARAMETERS)
        return;
    m_CommandHandlers.Trigger(strName.c_str(), strParameters.c_str(), pClient, pClient->m_bAdministrator);
}

void CBaseServer::OnLeave(tPeerHandle pPeer, Stream* pStream)
{
    uint32_t uiReason = DISCONNECT_GRACEFUL;
    CBinaryReader(pStream).ReadUInt32(uiReason);
    OnPlayerDisconnect(pPeer, uiReason);
    DisconnectPeer(pPeer, uiReason);
}

void CBaseServer::OnStreamingSwitch(CNetMachine* pClient, Stream* pStream)
{
    uint8_t ucEnabled = 0;
    CBinaryReader(pStream).ReadUInt8(ucEnabled);
    pClient->m_bStreamingEnabled = ucEnabled != 0;
}

void CBaseServer::OnPlayerDisconnect(tPeerHandle pPeer, uint32_t uiReason)
{
    m_ClosingPeers.erase(pPeer);
    m_pAdmission->OnPeerGone(pPeer);
    // Every reason code leads here, a client-reported 12 included: skipping any of
    // them would leave the slot taken by a client that is gone.
    Strong<CNetMachine> pClient = m_Machines.GetMachineFromPeer(pPeer);
    if (!pClient)
        return;
    m_pEvents->OnPlayerQuit(pClient.Get(), uiReason);

    // Syncer roles, created-for marks and transient elements of the client are
    // cleared here, and its player element destroyed, once elements exist.

    --m_iPlayerCount;
    // The server listing learns that the player left here once the announcer exists.

    int32_t iIndex = pClient->m_iIndex;
    pClient->m_iIndex = INVALID_CLIENT_ID;
    // The record may outlive the connection in scripts' hands; the transport may
    // give the same peer handle to a newcomer, who must not receive its packets.
    pClient->m_pPeer = nullptr;
    m_Machines.Release(iIndex);

    CRecordListPacket Removed(PACKET_CLIENT_LEFT);
    CBinaryWriter(&Removed).WriteUInt32(static_cast<uint32_t>(iIndex));
    if (Removed.CountRecord() && Removed.Finish() && m_pManager)
        m_pManager->SendEveryonePacket(Removed);
}

void CBaseServer::SendToClients(const Packet& Out, CNetMachine* pOnly, CNetMachine* pExcept)
{
    if (pOnly)
        pOnly->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    else if (m_pManager)
        m_pManager->SendPacketExcluding(Out, pExcept);
}

void CBaseServer::SendChat(CNetMachine* pClient, const char* szText, size_t uiLength, uint32_t uiValue)
{
    SendToClients(CChatPacket(szText, uiLength, uiValue), pClient, nullptr);
}

void CBaseServer::SendChatExcept(CNetMachine* pExcept, const char* szText, size_t uiLength, uint32_t uiValue)
{
    SendToClients(CChatPacket(szText, uiLength, uiValue), nullptr, pExcept);
}

void CBaseServer::SendGameMode(CNetMachine* pClient)
{
    Packet Mode(PACKET_GAME_MODE);
    CBinaryWriter(&Mode).WriteString(m_Settings.m_strGameMode);
    SendToClients(Mode, pClient, nullptr);
}

void CBaseServer::SendServerName(CNetMachine* pClient)
{
    Packet Name(PACKET_SERVER_NAME);
    CBinaryWriter(&Name).WriteString(m_Settings.m_strServerName);
    SendToClients(Name, pClient, nullptr);
}

void CBaseServer::SendCVars(CNetMachine* pClient)
{
    Packet Variables(PACKET_CONSOLE_VARIABLES);
    if (m_CVars.WritePacket(&Variables))
        SendToClients(Variables, pClient, nullptr);
}

} // namespace Lumen3D
