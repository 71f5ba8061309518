/*
 * CClientAdmission: the front door of the game port. It handles the connect
 * request, the one packet of a peer without a client record, runs its checks in
 * their fixed order, each refusal through the server's table of refusals, and
 * hands a request that passed them all to the server to be admitted. A join
 * password is checked on a worker thread: the request waits beside its check,
 * and the checks after the password run when the answer comes back, against
 * the server as it is by then.
 */
#pragma once

#include "Network/IPAddress.h"
#include "Network/NetServerEvents.h"
#include "Server/ConnectRequest.h"
#include "Server/PasswordVerifier.h"
#include "Server/Refusals.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Lumen3D
{

class CBaseServer;
class CBinaryReader;
class CNetMachine;
class CPacketTable;

class CClientAdmission
{
public:
    explicit CClientAdmission(CBaseServer* pServer);
    ~CClientAdmission();
    CClientAdmission(const CClientAdmission&) = delete;
    CClientAdmission& operator=(const CClientAdmission&) = delete;

    /// Starts the password worker when a join password is set; false when it cannot start.
    bool Start();
    /// Checks the requests that arrive from now on against the server's current join password.
    void OnPasswordChanged();
    /// Registers the connect request, the one packet of a peer at the connected stage.
    void RegisterPackets(CPacketTable& Packets);
    /// Finishes the requests whose password checks have come back (main thread, every frame).
    void ProcessPasswordResults();
    /// Forgets the waiting request of a peer that left.
    void OnPeerGone(tPeerHandle pPeer) { m_Waiting.erase(pPeer); }
    /// Whether the peer's request waits for its password check.
    bool IsWaiting(tPeerHandle pPeer) const { return m_Waiting.count(pPeer) != 0; }

private:
    struct tWaiting
    {
        uint64_t m_uiTicket;
        CIPAddress m_Address;
        std::string m_strAddress;
        tConnectRequest m_Request;
    };

    /// The connect request of a peer without a client record; one sent while the peer's password
    /// check is pending is ignored. Never a bad packet: fields a short body lacks are refused.
    bool OnConnectRequest(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    /// The checks of a connect request, in their order.
    void CheckRequest(tPeerHandle pPeer, tConnectRequest& Request);
    /// The checks after the password, then admission.
    void CheckAndAdmit(tPeerHandle pPeer, const CIPAddress& Address, const std::string& strAddress,
                       const tConnectRequest& Request);
    void Refuse(tPeerHandle pPeer, eRefusal eKind, const std::string& strSubject);
    void OnPasswordResult(const CPasswordVerifier::tResult& Result);

    CBaseServer* m_pServer;
    CPasswordVerifier m_Verifier;
    bool m_bVerifierRunning = false;
    std::unordered_map<tPeerHandle, tWaiting> m_Waiting;
    uint64_t m_uiNextTicket = 1;
};

} // namespace Lumen3D
