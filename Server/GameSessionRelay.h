/*
 * CGameSessionRelay: the server's part in the fourth game's own network
 * session. Clients report which session and episode they are in, ask the
 * server (and through "OnRequestSession" the scripts) which session to take,
 * publish a short blob of session data for the others, and send each other
 * opaque session messages by client index, which the server passes on as they
 * are. The relay and the data only work while "iv_nativemultiplayer" is on.
 */
#pragma once

#include "Network/NetServerEvents.h"

#include <cstdint>

namespace Lumen3D
{

class CBinaryReader;
class CEventType;
class CGTAClient;
class CNetMachine;
class CScripting;
class ROZOVizova;

class CGameSessionRelay
{
public:
    /// The longest session message a client may relay.
    static constexpr uint16_t MAX_RELAY_LENGTH = 4096;

    /// Registers the session packets of verified clients and creates the event "OnRequestSession".
    explicit CGameSessionRelay(ROZOVizova* pServer);

    /// "quickMatch", "hostSession" and "joinSession" in the namespace "gta" (alias "game").
    static void RegisterFunctions(CScripting* pScripting, ROZOVizova* pServer);

private:
    bool NativeMultiplayer() const;
    /// The client record in a slot, when the index names a game client.
    CGTAClient* FindClient(uint32_t uiIndex) const;
    /// Relays a message (packets 133 and 143) once its target and length have been read.
    bool Relay(CNetMachine* pSender, uint32_t uiId, const uint16_t* pusValue, CBinaryReader& Reader);

    bool OnRelay(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnRelayValue(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnState(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnInSession(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnRequest(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnData(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnDataRequest(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);

    ROZOVizova* m_pServer;
    CEventType* m_pRequestSession = nullptr;
};

} // namespace Lumen3D
