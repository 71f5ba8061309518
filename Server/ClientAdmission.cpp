// The checks of a connect request, in their order, with the join password
// checked off the main thread.
#include "Server/ClientAdmission.h"

#include "Engine/Core/Context.h"
#include "Engine/Streams/BinaryReader.h"
#include "Multiplayer/PacketIds.h"
#include "Multiplayer/PacketTable.h"
#include "Network/DisconnectReason.h"
#include "Server/BaseServer.h"

#include <strings.h>

namespace Lumen3D
{

namespace
{
// Address texts of refusals fit this buffer; a longer one cannot be formed.
constexpr size_t ADDRESS_TEXT_SIZE = 128;
} // namespace

CClientAdmission::CClientAdmission(CBaseServer* pServer) : m_pServer(pServer) {}

CClientAdmission::~CClientAdmission() = default;

bool CClientAdmission::Start()
{
    if (m_bVerifierRunning || !m_pServer->GetSettings().m_Password.IsSet())
        return true;
    m_bVerifierRunning = m_Verifier.Start(m_pServer->GetSettings().m_Password);
    return m_bVerifierRunning;
}

void CClientAdmission::OnPasswordChanged()
{
    // Checks already queued may still meet the old password; only later requests are sure to see the new one.
    if (m_bVerifierRunning)
        m_Verifier.SetRecord(m_pServer->GetSettings().m_Password);
    else if (!Start())
        m_pServer->GetContext()->LogWarn(
            "Join passwords are checked on the main thread: the worker thread could not start.");
}

void CClientAdmission::RegisterPackets(CPacketTable& Packets)
{
    Packets.Register<&CClientAdmission::OnConnectRequest>(CLIENT_STAGE_CONNECTED, PACKET_CONNECT_REQUEST,
                                                          "connect request", this);
}

void CClientAdmission::Refuse(tPeerHandle pPeer, eRefusal eKind, const std::string& strSubject)
{
    m_pServer->RefuseConnection(pPeer, eKind, strSubject.c_str());
}

bool CClientAdmission::OnConnectRequest(tPeerHandle pPeer, CNetMachine*, CBinaryReader& Reader)
{
    // While its password is being checked a peer has no record yet, but it has asked already.
    if (IsWaiting(pPeer))
        return true;
    // It asked in time: from here it is admitted or sent away, so the transport stops counting.
    m_pServer->GetNetServer()->KeepPeer(pPeer);
    tConnectRequest Request;
    ReadConnectRequest(Reader.GetStream(), Request);
    CheckRequest(pPeer, Request);
    return true;
}

void CClientAdmission::CheckRequest(tPeerHandle pPeer, tConnectRequest& Request)
{
    const CServerSettings& Settings = m_pServer->GetSettings();

    CIPAddress Address;
    char szAddress[ADDRESS_TEXT_SIZE];
    if (!m_pServer->GetNetServer()->GetIPAddress(pPeer, Address) || !Address.ToString(szAddress, sizeof(szAddress)))
    {
        m_pServer->DisconnectPeer(pPeer, DISCONNECT_FAILED);
        return;
    }
    std::string strAddress = szAddress;

    if (m_pServer->GetBanList().IsBanned(strAddress))
        return Refuse(pPeer, REFUSAL_BANNED, strAddress);
    if (Request.m_uiProtocol != SERVER_PROTOCOL_NUMBER)
    {
        // This refusal names the protocol number beside the address: "127.0.0.1 (28)".
        return Refuse(pPeer, REFUSAL_UNSUPPORTED_CLIENT,
                      strAddress + " (" + std::to_string(static_cast<int>(Request.m_uiProtocol)) + ")");
    }
    tClientVersion Minimum;
    for (int i = 0; i < 4; ++i)
        Minimum.m_auiParts[i] = static_cast<uint32_t>(Settings.m_aiMinClientVersion[i]);
    if (IsVersionOlder(Request.m_Version, Minimum))
        return Refuse(pPeer, REFUSAL_UNSUPPORTED_CLIENT, strAddress);
    if (!Request.m_bPasswordRead)
        return Refuse(pPeer, REFUSAL_WRONG_PASSWORD, strAddress);
    if (!Settings.m_Password.IsSet())
        return CheckAndAdmit(pPeer, Address, strAddress, Request);

    if (!m_bVerifierRunning)
    {
        // Without its worker the check runs here; slow, but never wrong.
        if (!Settings.m_Password.Verify(Request.m_strPassword.c_str()))
            return Refuse(pPeer, REFUSAL_WRONG_PASSWORD, strAddress);
        return CheckAndAdmit(pPeer, Address, strAddress, Request);
    }
    uint64_t uiTicket = m_uiNextTicket++;
    if (!m_Verifier.Submit(uiTicket, std::move(Request.m_strPassword)))
    {
        // More checks are waiting than the worker can get through soon: the client may try again.
        return Refuse(pPeer, REFUSAL_SERVER_BUSY, strAddress);
    }
    m_Waiting[pPeer] = tWaiting{uiTicket, Address, strAddress, std::move(Request)};
}

void CClientAdmission::ProcessPasswordResults()
{
    m_Verifier.DeliverResults([](const CPasswordVerifier::tResult& Result, void* pUser)
                              { static_cast<CClientAdmission*>(pUser)->OnPasswordResult(Result); },
                              this);
}

void CClientAdmission::OnPasswordResult(const CPasswordVerifier::tResult& Result)
{
    // A peer that left meanwhile took its entry with it; its peer handle may even
    // belong to a new connection by now, which the ticket tells apart.
    auto it = m_Waiting.begin();
    while (it != m_Waiting.end() && it->second.m_uiTicket != Result.m_uiTicket)
        ++it;
    if (it == m_Waiting.end())
        return;
    tPeerHandle pPeer = it->first;
    tWaiting Waiting = std::move(it->second);
    m_Waiting.erase(it);
    if (!Result.m_bVerified)
        return Refuse(pPeer, REFUSAL_WRONG_PASSWORD, Waiting.m_strAddress);
    CheckAndAdmit(pPeer, Waiting.m_Address, Waiting.m_strAddress, Waiting.m_Request);
}

void CClientAdmission::CheckAndAdmit(tPeerHandle pPeer, const CIPAddress& Address, const std::string& strAddress,
                                     const tConnectRequest& Request)
{
    const CServerSettings& Settings = m_pServer->GetSettings();
    const std::string& strName = Request.m_strName;
    if (Request.m_usNameLength < 1 || Request.m_usNameLength > MAX_NICKNAME_LENGTH || strName.empty())
        return Refuse(pPeer, REFUSAL_INVALID_NICKNAME, strAddress);

    bool bAccepted = false;
    for (int32_t iGame : Settings.m_AcceptedGames)
        bAccepted = bAccepted || iGame == Request.m_ucGame;
    if (!bAccepted)
        return Refuse(pPeer, REFUSAL_WRONG_GAME, strName);

    CNetMachines& Machines = m_pServer->GetMachines();
    if (!Settings.m_bDuplicateNames)
    {
        bool bInUse = false;
        Machines.ForEach([&](CNetMachine* pMachine)
                         { bInUse = bInUse || strcasecmp(pMachine->m_strName.c_str(), strName.c_str()) == 0; });
        if (bInUse)
            return Refuse(pPeer, REFUSAL_NICKNAME_IN_USE, strName);
    }
    if (m_pServer->GetPlayerCount() >= Settings.m_iMaxPlayers || Machines.FindFreeSlot(CNetMachines::CONSOLE_INDEX) < 0)
        return Refuse(pPeer, REFUSAL_SERVER_FULL, strName);

    m_pServer->AdmitClient(pPeer, Address, strName, Request.m_ucGame);
}

} // namespace Lumen3D
