// The clients of CBaseServer: arrival on the game port, admission into a slot,
// the dispatch of their packets by stage, and departure. The checks that decide
// whether a connect request is admitted live in CClientAdmission, the packets
// of a client's session in ClientPackets.cpp.
#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Core/LogText.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Multiplayer/PacketIds.h"
#include "Server/BaseServer.h"
#include "Server/ClientAdmission.h"
#include "Server/MasterlistAnnouncer.h"
#include "Server/ServerConfiguration.h"

namespace Lumen3D
{

namespace
{
// Address texts of the connection log line.
constexpr size_t CONNECT_ADDRESS_SIZE = 256;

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

void CBaseServer::OnPlayerJoin(CNetMachine*) {}

void CBaseServer::OnPlayerJoined(CNetMachine*) {}

void CBaseServer::SetManager(std::unique_ptr<CManager> pManager)
{
    m_pManager = std::move(pManager);
    if (!m_pManager)
        return;
    m_pManager->SetNetServer(m_pNetServer.get());
    m_pManager->SetMachines(&m_Machines);
    if (CNetObjectMgr* pObjects = m_pManager->GetObjectMgr())
        pObjects->RegisterPackets(m_Packets);
}

CNetObjectMgr* CBaseServer::GetObjectMgr() const
{
    return m_pManager ? m_pManager->GetObjectMgr() : nullptr;
}

bool CBaseServer::CreateConsoleClient()
{
    Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(NewMachine(m_pManager.get()));
    pConsole->SetReflectedClass(m_pClientClass);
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

bool CBaseServer::SetPassword(const char* szPlain)
{
    CPasswordRecord Record;
    if (!MakePasswordRecord(szPlain, Record))
    {
        m_pContext->LogError("The join password was left unchanged: %s", GetLastErrorText());
        return false;
    }
    m_Settings.m_Password = Record;
    m_pAdmission->OnPasswordChanged();
    return true;
}

void CBaseServer::PacketEvent(tPeerHandle pPeer, const uint8_t* pData, size_t uiLength)
{
    // A peer the server is sending away may still have packets in flight; a
    // refused client must not slip a second connect request in behind its refusal.
    if (m_ClosingPeers.count(pPeer))
        return;
    CPacketHandlerBase::PacketEvent(pPeer, pData, uiLength);
}

eClientStage CBaseServer::GetClientStage(const CNetMachine* pClient) const
{
    // Without a game file check a client is through every check once it has a record.
    return pClient ? CLIENT_STAGE_VERIFIED : CLIENT_STAGE_CONNECTED;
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
        RefuseConnection(pPeer, REFUSAL_REFUSED_BY_SCRIPT, szAddress);
        return false;
    }
    return true;
}

void CBaseServer::DisconnectPeer(tPeerHandle pPeer, uint32_t uiReason)
{
    m_ClosingPeers[pPeer] = uiReason;
    m_pNetServer->Disconnect(pPeer, uiReason);
}

void CBaseServer::ProcessPacket(tPeerHandle pPeer, uint32_t uiPacketId, Stream* pStream)
{
    // Held for the handler: a leave request empties the slot while it runs.
    Strong<CNetMachine> pClient = m_Machines.GetMachineFromPeer(pPeer);
    // The peer-to-peer relay of client-created elements is offered the packet here first once it exists.
    m_Packets.Dispatch(GetClientStage(pClient.Get()), uiPacketId, pPeer, pClient.Get(), pStream);
}

void CBaseServer::AdmitClient(tPeerHandle pPeer, const CIPAddress& Address, const std::string& strName, int32_t iGame)
{
    int32_t iSlot = m_Machines.FindFreeSlot(CNetMachines::CONSOLE_INDEX);
    Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(NewMachine(m_pManager.get()));
    pClient->SetReflectedClass(m_pClientClass);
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
    if (m_pAnnouncer)
        m_pAnnouncer->OnClientJoined(pClient.Get());

    m_pEvents->OnPlayerJoin(pClient.Get());
    OnPlayerJoin(pClient.Get());

    SendCVars(pClient.Get());

    Packet Welcome(PACKET_CONNECTION_ACCEPTED);
    CBinaryWriter Writer(&Welcome);
    Writer.WriteUInt32(static_cast<uint32_t>(iSlot));
    Writer.WriteUInt16(GetHTTPPort());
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

    // A record that cannot be written whole (a data value without a wire encoding) is left out, as packet 20
    // about that client was never sent: counted but cut short, it would garble every record after it.
    CRecordListPacket List(PACKET_CLIENT_LIST);
    CBinaryWriter(&List).WriteUInt16(static_cast<uint16_t>(m_Settings.m_iMaxPlayers));
    m_Machines.ForEach(
        [&](CNetMachine* pMachine)
        {
            CUnlimitedStream Record;
            if (CBinaryWriter(&Record).WriteUInt32(static_cast<uint32_t>(pMachine->m_iIndex)) &&
                pMachine->Write(&Record) && List.Write(Record.GetData(), Record.GetSize()) == Record.GetSize())
                List.CountRecord();
        });
    if (List.Finish())
        pClient->SendPacket(List, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void CBaseServer::UserChat(CNetMachine* pCaller, const char* szText)
{
    if (m_pEvents->OnPlayerChat(pCaller, szText))
        return;
    std::string strMessage = pCaller->m_strName + ": " + szText;
    // The name and the text come from the client: escaped in the log, relayed as they are.
    m_pContext->Log("%s", EscapeLogText(strMessage).c_str());
    SendChat(nullptr, strMessage.data(), strMessage.size(), CHAT_TYPE_CHAT);
}

void CBaseServer::OnPlayerDisconnect(tPeerHandle pPeer, uint32_t uiReason)
{
    // The transport reports the end of a disconnect the server began as a time-out: the client left for the
    // reason the server gave it (kicked, banned...).
    if (auto it = m_ClosingPeers.find(pPeer); it != m_ClosingPeers.end())
    {
        uiReason = it->second;
        m_ClosingPeers.erase(it);
    }
    m_pAdmission->OnPeerGone(pPeer);
    // Every reason code leads here, a client-reported 12 included: skipping any of
    // them would leave the slot taken by a client that is gone.
    Strong<CNetMachine> pClient = m_Machines.GetMachineFromPeer(pPeer);
    if (!pClient)
        return;
    m_pEvents->OnPlayerQuit(pClient.Get(), uiReason);

    // Its player goes, and so do its syncer roles, its created-for marks and the transient elements it alone had.
    if (CNetObjectMgr* pObjects = GetObjectMgr())
        pObjects->OnMachineLeft(pClient.Get());

    --m_iPlayerCount;
    if (m_pAnnouncer)
        m_pAnnouncer->OnClientLeft(pClient.Get());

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

void CBaseServer::SetClientClass(ReflectedClass* pClass)
{
    m_pClientClass = pClass;
    m_Machines.ForEach([pClass](CNetMachine* pMachine) { pMachine->SetReflectedClass(pClass); });
}

void CBaseServer::SetServerName(std::string_view Name)
{
    m_Settings.m_strServerName = Name.substr(0, CServerConfiguration::TEXT_FIELD_LENGTH);
    SendServerName(nullptr);
    if (m_pAnnouncer)
        m_pAnnouncer->SetName(m_Settings.m_strServerName);
}

void CBaseServer::SetGameMode(std::string_view Mode)
{
    m_Settings.m_strGameMode = Mode.substr(0, CServerConfiguration::TEXT_FIELD_LENGTH);
    SendGameMode(nullptr);
    if (m_pAnnouncer)
        m_pAnnouncer->SetGameMode(m_Settings.m_strGameMode);
}

uint16_t CBaseServer::GetPort() const
{
    uint16_t usPort = m_pNetServer ? m_pNetServer->GetPort() : 0;
    return usPort != 0 ? usPort : m_Settings.m_usPort;
}

void CBaseServer::SendCVars(CNetMachine* pClient)
{
    Packet Variables(PACKET_CONSOLE_VARIABLES);
    if (m_CVars.WritePacket(&Variables))
        SendToClients(Variables, pClient, nullptr);
}

} // namespace Lumen3D
