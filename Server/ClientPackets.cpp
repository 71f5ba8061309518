// The packets of a verified client's session: the ready request that joins it,
// chat, commands, the leave request and the streaming switch. Each handler gets
// the body's reader; a body that does not read is reported by the packet table.
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Network/DisconnectReason.h"
#include "Server/BaseServer.h"

#include <cstring>

namespace Lumen3D
{

namespace
{
// Text fields of chat and command packets hold at most this many bytes.
constexpr uint32_t MAX_CHAT_LENGTH = 4096;
// Command parameters this long or longer never reach the command system.
constexpr size_t MAX_COMMAND_PARAMETERS = 256;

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
} // namespace

void CBaseServer::RegisterClientPackets()
{
    m_Packets.Register<&CBaseServer::OnReady>(CLIENT_STAGE_VERIFIED, PACKET_CLIENT_READY, "ready", this);
    m_Packets.Register<&CBaseServer::OnChat>(CLIENT_STAGE_VERIFIED, PACKET_CHAT, "chat", this);
    m_Packets.Register<&CBaseServer::OnCommand>(CLIENT_STAGE_VERIFIED, PACKET_COMMAND, "command", this);
    m_Packets.Register<&CBaseServer::OnLeave>(CLIENT_STAGE_VERIFIED, PACKET_DISCONNECT_REQUEST, "leave", this);
    m_Packets.Register<&CBaseServer::OnStreamingSwitch>(CLIENT_STAGE_VERIFIED, PACKET_STREAMING_SWITCH,
                                                        "streaming switch", this);
}

bool CBaseServer::OnReady(tPeerHandle, CNetMachine* pClient, CBinaryReader&)
{
    // Joining happens once; a repeated ready request would raise OnPlayerJoined again.
    if (pClient->m_bJoined)
        return true;
    pClient->m_bJoined = true;
    pClient->m_bStreamingEnabled = true;

    Packet Resources(PACKET_RESOURCE_LIST);
    WriteResourceList(Resources);
    pClient->SendPacket(Resources, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);

    OnPlayerJoined(pClient);
    m_pEvents->OnPlayerJoined(pClient);

    pClient->SendPlayer();
    pClient->SendPacket(Packet(PACKET_JOIN_COMPLETE), PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE,
                        PACKET_CHANNEL_DEFAULT);
    return true;
}

bool CBaseServer::OnChat(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    std::string strText;
    if (!ReadText(Reader, strText, false))
        return false;
    if (!strText.empty())
        UserChat(pClient, strText.c_str());
    return true;
}

void CBaseServer::WriteResourceList(Packet& Out)
{
    CBinaryWriter(&Out).WriteUInt32(0);
}

bool CBaseServer::OnCommand(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    std::string strName, strParameters;
    if (!ReadText(Reader, strName, false) || !ReadText(Reader, strParameters, true))
        return false;
    if (m_pEvents->OnPlayerCommand(pClient, strName.c_str(), strParameters.c_str()))
        return true;
    if (strParameters.size() >= MAX_COMMAND_PARAMETERS)
        return true;
    m_CommandHandlers.Trigger(strName.c_str(), strParameters.c_str(), pClient, pClient->m_bAdministrator);
    return true;
}

bool CBaseServer::OnLeave(tPeerHandle pPeer, CNetMachine*, CBinaryReader& Reader)
{
    // The reason is optional: a request without one leaves gracefully.
    uint32_t uiReason = DISCONNECT_GRACEFUL;
    Reader.ReadUInt32(uiReason);
    OnPlayerDisconnect(pPeer, uiReason);
    DisconnectPeer(pPeer, uiReason);
    return true;
}

bool CBaseServer::OnStreamingSwitch(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    uint8_t ucEnabled;
    if (!Reader.ReadUInt8(ucEnabled))
        return false;
    pClient->m_bStreamingEnabled = ucEnabled != 0;
    return true;
}

} // namespace Lumen3D
