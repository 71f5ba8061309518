// The remote console: logins, commands and their output over websockets.
#include "Server/RConServer.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/LogText.h"
#include "Engine/Core/OS.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Network/Packet.h"
#include "Server/BaseServer.h"
#include "Server/RConLogger.h"

#include <cstring>

namespace Lumen3D
{

namespace
{
// Longer passwords are not read at all (and so never match); bcrypt looks at 72 bytes anyway.
constexpr uint32_t MAX_PASSWORD_BYTES = 1024;
// A length prefix is checked against this before anything is allocated for it; longer lines
// would be refused by the command system anyway.
constexpr uint32_t MAX_COMMAND_BYTES = 64 * 1024;
constexpr const char* NOT_RECOGNISED =
    "' is not recognized as an internal or external command, operable program or batch file.";

/// Reads a length-prefixed text; false when the prefix or the bytes cannot all be read.
bool ReadText(Stream* pStream, std::string& strText, uint32_t uiMaxLength)
{
    CBinaryReader Reader(pStream);
    uint32_t uiLength;
    if (!Reader.ReadLength(uiLength) || uiLength > uiMaxLength)
        return false;
    strText.resize(uiLength);
    return Reader.ReadBytes(strText.data(), uiLength);
}

void Wipe(std::string& str)
{
    explicit_bzero(str.data(), str.size());
    str.clear();
}
} // namespace

CRConServer::CRConServer(CBaseServer* pServer) : m_pServer(pServer) {}

CRConServer::~CRConServer()
{
    StopServer();
}

bool CRConServer::Start(uint16_t usPort, const std::string& strDocumentRoot)
{
    const CPasswordRecord& Password = m_pServer->GetSettings().m_RConPassword;
    if (Password.IsSet() && !m_bVerifierRunning)
    {
        if (!m_Verifier.Start(Password))
        {
            m_pServer->GetContext()->LogError("The remote console's password checks could not start");
            return false;
        }
        m_bVerifierRunning = true;
    }
    tWebServerOptions Options;
    Options.m_usPort = usPort;
    Options.m_strDocumentRoot = strDocumentRoot;
    Options.m_bWebSockets = true;
    Options.m_strThreadName = "RConMgr";
    return StartServer(Options);
}

void CRConServer::Process()
{
    Poll();
    m_Verifier.DeliverResults([](const CPasswordVerifier::tResult& Result, void* pUser)
                              { static_cast<CRConServer*>(pUser)->OnPasswordResult(Result); },
                              this);
}

void CRConServer::Log(uint64_t uiConnection, eLogType eType, const char* szText)
{
    Packet Out(RCON_PACKET_COMMAND);
    CBinaryWriter Writer(&Out);
    Writer.WriteUInt8(static_cast<uint8_t>(eType));
    Writer.WriteString(szText, strlen(szText));
    Send(uiConnection, Out.GetData(), Out.GetSize());
}

void CRConServer::Auth(uint64_t uiConnection, bool bResult)
{
    Packet Out(RCON_PACKET_LOGIN);
    CBinaryWriter(&Out).WriteUInt8(bResult ? 1 : 0);
    Send(uiConnection, Out.GetData(), Out.GetSize());
}

void CRConServer::EventHandler(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength)
{
    if (eEvent == WEB_EVENT_OPEN)
        m_Connections[uiConnection].m_strAddress.assign(reinterpret_cast<const char*>(pData), uiLength);
    WebConnection::EventHandler(uiConnection, eEvent, pData, uiLength);
}

void CRConServer::OnPlayerDisconnect(uint64_t uiConnection)
{
    // A password check still running finishes against the address; its answer has nowhere to go.
    m_Connections.erase(uiConnection);
}

void CRConServer::ProcessPacket(uint64_t uiConnection, uint32_t uiPacketId, Stream* pStream)
{
    auto it = m_Connections.find(uiConnection);
    if (it == m_Connections.end())
        return;
    if (uiPacketId == RCON_PACKET_LOGIN)
        OnLogin(uiConnection, it->second, pStream);
    else if (uiPacketId == RCON_PACKET_COMMAND)
        OnCommand(uiConnection, it->second, pStream);
}

void CRConServer::OnLogin(uint64_t uiConnection, tConnection& Connection, Stream* pStream)
{
    std::string strPassword;
    if (!ReadText(pStream, strPassword, MAX_PASSWORD_BYTES))
        Wipe(strPassword);
    Context* pContext = m_pServer->GetContext();
    const std::string& strAddress = Connection.m_strAddress;
    if (!m_bVerifierRunning)
    {
        // No password configured: nobody logs in.
        Wipe(strPassword);
        Auth(uiConnection, false);
        return;
    }
    const uint64_t uiNow = OS::GetMilliseconds();
    if (!m_Lockout.Begin(strAddress, uiNow))
    {
        // Locked out (logged once, when the lock began) or already guessing as often as allowed.
        Wipe(strPassword);
        Auth(uiConnection, false);
        return;
    }
    const uint64_t uiTicket = m_uiNextTicket++;
    if (!m_Verifier.Submit(uiTicket, std::move(strPassword)))
    {
        m_Lockout.Cancel(strAddress);
        pContext->LogWarn("RCon: too many logins wait for their check; refused %s", strAddress.c_str());
        Auth(uiConnection, false);
        return;
    }
    m_PendingLogins[uiTicket] = tPendingLogin{uiConnection, strAddress};
}

void CRConServer::OnPasswordResult(const CPasswordVerifier::tResult& Result)
{
    auto it = m_PendingLogins.find(Result.m_uiTicket);
    if (it == m_PendingLogins.end())
        return;
    const tPendingLogin Login = std::move(it->second);
    m_PendingLogins.erase(it);
    Context* pContext = m_pServer->GetContext();
    if (m_Lockout.End(Login.m_strAddress, Result.m_bVerified, OS::GetMilliseconds()))
        pContext->LogWarn("RCon: %s is locked out for %u seconds after %u wrong passwords", Login.m_strAddress.c_str(),
                          static_cast<unsigned>(CLoginLockout::LOCK_MILLISECONDS / 1000), CLoginLockout::MAX_FAILURES);
    else if (!Result.m_bVerified)
        pContext->LogWarn("RCon: wrong password from %s", Login.m_strAddress.c_str());
    else
        pContext->Log("RCon: %s logged in", Login.m_strAddress.c_str());

    auto Connection = m_Connections.find(Login.m_uiConnection);
    if (Connection == m_Connections.end())
        return;
    if (Result.m_bVerified)
        Connection->second.m_bAuthenticated = true;
    Auth(Login.m_uiConnection, Result.m_bVerified);
}

void CRConServer::OnCommand(uint64_t uiConnection, const tConnection& Connection, Stream* pStream)
{
    if (!Connection.m_bAuthenticated)
    {
        Log(uiConnection, LOGTYPE_ERROR, "Not authenticated");
        return;
    }
    std::string strText;
    if (!ReadText(pStream, strText, MAX_COMMAND_BYTES))
        return;

    CCommandHandlers& Commands = m_pServer->GetCommandHandlers();
    CRConLogger Output(this, uiConnection);
    // The operator's output goes back to this connection until the command is done, whatever it does.
    struct tRestore
    {
        CCommandHandlers& m_Commands;
        Logger* m_pPrevious;
        ~tRestore() { m_Commands.SetLogger(m_pPrevious); }
    } Restore{Commands, Commands.GetLogger()};
    Commands.SetLogger(&Output);
    m_pServer->GetContext()->Log("RCon: %s ran: %s", Connection.m_strAddress.c_str(), EscapeLogText(strText).c_str());
    const bool bHandled = Commands.ConsoleCommand(strText.c_str(), nullptr, true);
    if (!bHandled)
    {
        const std::string strWord = strText.substr(0, strText.find(' '));
        Log(uiConnection, LOGTYPE_WARN, ("'" + strWord + NOT_RECOGNISED).c_str());
    }
}

} // namespace Lumen3D
