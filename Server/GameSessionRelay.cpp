// The session packets of the fourth game: relayed messages, the session state
// clients report, their session requests and their published session data.
#include "Server/GameSessionRelay.h"

#include "Engine/Script/ArgumentArray.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"
#include "Server/GTAServer.h"

#include <vector>

namespace Lumen3D
{

namespace
{
// Returns a reference into the client record, so writes through it change that client's stored
// session directly.
CGameSession& SessionOf(CNetMachine* pClient)
{
    // Every client record of the game server is a CGTAClient (NewMachine).
    return static_cast<CGTAClient*>(pClient)->m_Session;
}
} // namespace

CGameSessionRelay::CGameSessionRelay(ROZOVizova* pServer) : m_pServer(pServer)
{
    CPacketTable& Packets = pServer->GetPacketTable();
    // Both relay packets share one log name. The data reply (142) has no handler here because it
    // is only sent, from OnDataRequest.
    Packets.Register<&CGameSessionRelay::OnRelay>(CLIENT_STAGE_VERIFIED, PACKET_SESSION_RELAY, "session relay", this);
    Packets.Register<&CGameSessionRelay::OnRelayValue>(CLIENT_STAGE_VERIFIED, PACKET_SESSION_RELAY_VALUE,
                                                       "session relay", this);
    Packets.Register<&CGameSessionRelay::OnState>(CLIENT_STAGE_VERIFIED, PACKET_SESSION_STATE, "session state", this);
    Packets.Register<&CGameSessionRelay::OnInSession>(CLIENT_STAGE_VERIFIED, PACKET_SESSION_IN_SESSION, "in session",
                                                      this);
    Packets.Register<&CGameSessionRelay::OnRequest>(CLIENT_STAGE_VERIFIED, PACKET_SESSION_REQUEST, "session request",
                                                    this);
    Packets.Register<&CGameSessionRelay::OnData>(CLIENT_STAGE_VERIFIED, PACKET_SESSION_DATA, "session data", this);
    Packets.Register<&CGameSessionRelay::OnDataRequest>(CLIENT_STAGE_VERIFIED, PACKET_SESSION_DATA_REQUEST,
                                                        "session data request", this);

    m_pRequestSession = pServer->GetResourceMgr()->GetEventHandlers()->CreateEventType(
        "OnRequestSession", "Called when a session is requested", 2, true);
    // The first argument OnRequest passes, the requesting client, is the event's source.
    m_pRequestSession->m_iSourceIndex = 0;
}

bool CGameSessionRelay::NativeMultiplayer() const
{
    // The setting is read on each packet, so a change to it applies to the next packet without
    // rebuilding the relay.
    return m_pServer->GetGameSettings().m_bIVNativeMultiplayer;
}

CGTAClient* CGameSessionRelay::FindClient(uint32_t uiIndex) const
{
    // Indices above 255 are refused before the lookup. An empty slot or the console also gives
    // null, and callers then drop the packet but still report success.
    if (uiIndex > 255)
        return nullptr;
    CNetMachine* pClient = m_pServer->GetMachines().Get(static_cast<int32_t>(uiIndex));
    if (pClient == nullptr || pClient->m_bConsole)
        return nullptr;
    return static_cast<CGTAClient*>(pClient);
}

bool CGameSessionRelay::Relay(CNetMachine* pSender, uint32_t uiId, const uint16_t* pusValue, CBinaryReader& Reader)
{
    uint16_t usTarget, usLength;
    // A header cut short, or a stated length of 0 or above 4096, fails the packet. A missing
    // target or a mismatch of episodes is dropped quietly instead.
    if (!Reader.ReadUInt16(usTarget) || !Reader.ReadUInt16(usLength) || usLength < 1 || usLength > MAX_RELAY_LENGTH)
        return false;
    CGTAClient* pTarget = FindClient(usTarget);
    if (pTarget == nullptr)
        return true;
    // Clients playing different episodes cannot share a session; the game would misread the traffic.
    const CGameSession& From = SessionOf(pSender);
    const CGameSession& To = pTarget->m_Session;
    // Both sides must have reported being in a session. A sender in episode 1 and a target in
    // episode 2 lose the message, but a target that never sent packet 152 receives it whatever its
    // episode.
    if (From.m_bInSession && To.m_bInSession && From.m_iEpisode != To.m_iEpisode)
        return true;

    // The rest goes on as it came, whatever the stated length says of it: the clients own the format.
    Stream* pBody = Reader.GetStream();
    uint64_t uiPosition = pBody->Tell();
    uint64_t uiLength = pBody->GetLength();
    // Everything after the fields already read is copied. For example, a 20-byte body with the
    // reader at 4 gives 16 bytes, and a reader at or past the end gives none.
    std::vector<uint8_t> Rest(uiLength > uiPosition ? static_cast<size_t>(uiLength - uiPosition) : 0);
    if (!Rest.empty() && pBody->Read(Rest.data(), Rest.size()) != Rest.size())
        return false;

    Packet Out(uiId);
    CBinaryWriter Writer(&Out);
    // The outgoing packet carries the value (143 only), then the sender's index where the target's
    // stood, then the stated length and the copied bytes.
    if (pusValue)
        Writer.WriteUInt16(*pusValue);
    Writer.WriteUInt16(static_cast<uint16_t>(pSender->m_iIndex));
    Writer.WriteUInt16(usLength);
    if (!Rest.empty())
        Writer.WriteBytes(Rest.data(), Rest.size());
    // Relayed messages go unsequenced on the session channel, unlike the reliable orders on the
    // default channel.
    pTarget->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_UNSEQUENCED, PACKET_CHANNEL_SESSION);
    return true;
}

bool CGameSessionRelay::OnRelay(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    // With native multiplayer off, the packet is consumed and ignored rather than treated as
    // malformed.
    if (!NativeMultiplayer())
        return true;
    return Relay(pClient, PACKET_SESSION_RELAY, nullptr, Reader);
}

bool CGameSessionRelay::OnRelayValue(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    if (!NativeMultiplayer())
        return true;
    uint16_t usValue;
    // The value is read here so that the reader sits at the target field where Relay starts
    // reading.
    if (!Reader.ReadUInt16(usValue))
        return false;
    return Relay(pClient, PACKET_SESSION_RELAY_VALUE, &usValue, Reader);
}

bool CGameSessionRelay::OnState(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    uint8_t ucIgnored;
    int8_t cEpisode, cGameMode;
    // The first byte is read only to skip it. Episode and mode arrive as signed bytes and widen to
    // int32, so -1 stays -1. The in-session flag is left as it was.
    if (!Reader.ReadUInt8(ucIgnored) || !Reader.ReadInt8(cEpisode) || !Reader.ReadInt8(cGameMode))
        return false;
    CGameSession& Session = SessionOf(pClient);
    Session.m_iEpisode = cEpisode;
    Session.m_iGameMode = cGameMode;
    return true;
}

bool CGameSessionRelay::OnInSession(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int8_t cEpisode;
    if (!Reader.ReadInt8(cEpisode))
        return false;
    CGameSession& Session = SessionOf(pClient);
    // Once set here, the flag stays set. OnState updates the episode and mode but never touches
    // it.
    Session.m_bInSession = true;
    Session.m_iEpisode = cEpisode;
    return true;
}

bool CGameSessionRelay::OnRequest(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    int8_t cRequested;
    if (!Reader.ReadInt8(cRequested))
        return false;
    const CGTAServerSettings& Settings = m_pServer->GetGameSettings();
    // A configured episode other than -1 overrides the request. A setting of 2 with a request of 0
    // gives 2, and a setting of -1 with a request of 1 gives 1. The event still receives the
    // requested value.
    int32_t iEpisode = Settings.m_iIVEpisode != -1 ? Settings.m_iIVEpisode : cRequested;

    // The client may be gone once the handlers have run (a script can kick it): hold it.
    Strong<CNetMachine> pHold(pClient);
    CArgumentArray Arguments(2);
    Arguments.AddObject(pClient);
    Arguments.AddNumber(static_cast<int32_t>(cRequested));
    bool bPrevented = false;
    m_pRequestSession->Trigger(Arguments, bPrevented);
    // When a handler prevents the event, the server sends nothing and leaves the stored session
    // untouched.
    if (bPrevented)
        return true;

    CGameSession& Session = SessionOf(pClient);
    // With a configured mode and native multiplayer on, the client goes straight to a quick match.
    // Otherwise its mode is reset to -1 and it only learns the episode through packet 134.
    if (Settings.m_iIVGameMode != -1 && Settings.m_bIVNativeMultiplayer)
    {
        Session.QuickMatch(pClient, Settings.m_iIVGameMode, iEpisode);
        return true;
    }
    Session.m_iGameMode = -1;
    Session.m_iEpisode = iEpisode;
    Packet Out(PACKET_SESSION_EPISODE);
    CBinaryWriter(&Out).WriteInt32(iEpisode);
    pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    return true;
}

bool CGameSessionRelay::OnData(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    if (!NativeMultiplayer())
        return true;
    uint8_t ucFlags;
    if (!Reader.ReadUInt8(ucFlags))
        return false;
    CGameSession& Session = SessionOf(pClient);
    // When bit 0 is clear, the blob is withdrawn, and later data requests get a reply whose
    // presence byte is 0.
    if ((ucFlags & 1) == 0)
    {
        Session.m_bDataPresent = false;
        Session.m_uiDataLength = 0;
        return true;
    }
    // Read aside first: a blob cut short must leave what the client published before.
    uint8_t ucLength;
    uint8_t aucData[CGameSession::MAX_DATA_LENGTH];
    // ucLength can reach 255, exactly the size of the buffer.
    if (!Reader.ReadUInt8(ucLength) || !Reader.ReadBytes(aucData, ucLength))
        return false;
    std::copy(aucData, aucData + ucLength, Session.m_aucData);
    Session.m_bDataPresent = true;
    // The stored length bounds what OnDataRequest sends back, so the length and the bytes always
    // change together.
    Session.m_uiDataLength = ucLength;
    return true;
}

bool CGameSessionRelay::OnDataRequest(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    if (!NativeMultiplayer())
        return true;
    uint16_t usIndex;
    if (!Reader.ReadUInt16(usIndex))
        return false;
    const CGTAClient* pOwner = FindClient(usIndex);
    // An unknown or console index gets no reply at all. A client that has published nothing still
    // gets a reply with presence 0.
    if (pOwner == nullptr)
        return true;
    const CGameSession& Session = pOwner->m_Session;
    Packet Out(PACKET_SESSION_DATA_REPLY);
    CBinaryWriter Writer(&Out);
    // The reply holds the echoed index, then 1 or 0, then the length and bytes when present. For
    // example, a 3-byte blob gives 2 + 1 + 1 + 3 = 7 bytes.
    Writer.WriteUInt16(usIndex);
    Writer.WriteUInt8(Session.m_bDataPresent ? 1 : 0);
    if (Session.m_bDataPresent)
    {
        Writer.WriteUInt8(static_cast<uint8_t>(Session.m_uiDataLength));
        Writer.WriteBytes(Session.m_aucData, static_cast<size_t>(Session.m_uiDataLength));
    }
    pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    return true;
}

} // namespace Lumen3D
