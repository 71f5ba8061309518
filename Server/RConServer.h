/*
 * CRConServer: the remote console. Operators connect with a websocket, log in
 * with the configured password and run console commands, whose output comes
 * back to their own connection only. Password checks (bcrypt, tens of
 * milliseconds each) run on a worker thread, and an address that guesses wrong
 * too often is locked out for a while, so neither a login flood nor a guessing
 * tool slows the frame or gets far. Plain HTTP requests on the port are served
 * from the published client files, never from the server's own folder.
 */
#pragma once

#include "Engine/Core/LogType.h"
#include "Network/WebConnection.h"
#include "Server/LoginLockout.h"
#include "Server/PasswordVerifier.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Lumen3D
{

class CBaseServer;

enum eRConPacket : uint32_t
{
    /// Operator: run a command. Server: one line of output.
    RCON_PACKET_COMMAND = 1,
    /// Operator: log in. Server: the answer.
    RCON_PACKET_LOGIN = 2,
};

class CRConServer : public WebConnection
{
public:
    explicit CRConServer(CBaseServer* pServer);
    ~CRConServer() override;

    /// Listens on every interface at the port; false (with the last-error text) when it cannot.
    bool Start(uint16_t usPort, const std::string& strDocumentRoot);
    /// Delivers the connections' messages and the finished password checks (main thread, every frame).
    void Process();

    /// Sends one line of output (packet 1) to a connection.
    void Log(uint64_t uiConnection, eLogType eType, const char* szText);
    /// Answers a login (packet 2).
    void Auth(uint64_t uiConnection, bool bResult);

protected:
    void EventHandler(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength) override;
    void ProcessPacket(uint64_t uiConnection, uint32_t uiPacketId, Stream* pStream) override;
    void OnPlayerDisconnect(uint64_t uiConnection) override;

private:
    struct tConnection
    {
        std::string m_strAddress;
        bool m_bAuthenticated = false;
    };
    struct tPendingLogin
    {
        uint64_t m_uiConnection;
        std::string m_strAddress;
    };

    void OnLogin(uint64_t uiConnection, tConnection& Connection, Stream* pStream);
    void OnCommand(uint64_t uiConnection, const tConnection& Connection, Stream* pStream);
    void OnPasswordResult(const CPasswordVerifier::tResult& Result);

    CBaseServer* m_pServer;
    std::unordered_map<uint64_t, tConnection> m_Connections;
    std::unordered_map<uint64_t, tPendingLogin> m_PendingLogins;
    CPasswordVerifier m_Verifier;
    bool m_bVerifierRunning = false;
    CLoginLockout m_Lockout;
    uint64_t m_uiNextTicket = 1;
};

} // namespace Lumen3D
