// The server listing connection: state machine, description and updates.
#include "Server/MasterlistAnnouncer.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/LogText.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Multiplayer/NetMachine.h"
#include "Server/BaseServer.h"

namespace Lumen3D
{

namespace
{
// First byte of each outgoing message, telling the listing which kind of message follows;
// MESSAGE_LOG is instead compared against the id read from incoming messages in ProcessPacket.
constexpr uint8_t MESSAGE_DESCRIPTION = 0;
constexpr uint8_t MESSAGE_JOIN = 1;
constexpr uint8_t MESSAGE_LEAVE = 2;
constexpr uint8_t MESSAGE_GAME_MODE = 3;
constexpr uint8_t MESSAGE_NAME = 4;
constexpr uint32_t MESSAGE_LOG = 5;
// Written as a varint in every description, right after the game name.
constexpr uint32_t SERVER_PROTOCOL = 29;

// Description flags.
constexpr uint8_t FLAG_ALWAYS = 1 << 0;
// SendDescription always sets FLAG_ALWAYS and FLAG_ALWAYS_TOO, adds this bit only when a join
// password is set, and adds FLAG_CONSOLE only when the server has a console client.
constexpr uint8_t FLAG_PASSWORD = 1 << 1;
constexpr uint8_t FLAG_CONSOLE = 1 << 2;
constexpr uint8_t FLAG_ALWAYS_TOO = 1 << 3;
// Written as the third byte of a description, after the id and the flags.
constexpr uint8_t DESCRIPTION_FORMAT = 1;

// The longest log line the listing may have printed.
constexpr uint32_t MAX_LOG_TEXT = 4096;

// Narrows the value to uint32_t and writes it with the writer's length encoding; every integer
// field of outgoing messages goes through here.
void WriteVarint(CBinaryWriter& Writer, int64_t iValue)
{
    Writer.WriteLength(static_cast<uint32_t>(iValue));
}
} // namespace

CMasterlistAnnouncer::CMasterlistAnnouncer(CBaseServer* pServer) : m_pServer(pServer) {}

CMasterlistAnnouncer::~CMasterlistAnnouncer()
{
    StopServer();
}

bool CMasterlistAnnouncer::StartMasterlist()
{
    Context* pContext = m_pServer->GetContext();
    pContext->Log("Connecting to the server listing...");
    tWebSocketClientOptions Options;
    Options.m_strHost = m_pServer->GetSettings().m_strServerListingHost;
    Options.m_strPath = "/";
    Options.m_strSubprotocol = SUBPROTOCOL;
    Options.m_strUserAgent = pContext->GetUserAgent();
    // On failure StopServer clears whatever the attempt left behind, and Process then sets the
    // 30-second retry wait.
    if (!StartClient(Options))
    {
        StopServer();
        pContext->LogError("Failed connecting to the server listing!");
        return false;
    }
    return true;
}

// Keeping the previous state lets the DISCONNECTED step tell a connection that never came up
// (previous CONNECTING) from one that was lost (previous CONNECTED).
void CMasterlistAnnouncer::SetState(eListingState eState)
{
    m_ePreviousState = m_eState;
    m_eState = eState;
}

void CMasterlistAnnouncer::Process(float fDelta)
{
    switch (m_eState)
    {
    case LISTING_STATE_IDLE:
        // The timer starts at 0, so the first Process call connects at once; the countdown clamps
        // at 0, e.g. 0.01 s left with fDelta 0.016 gives 0 and the next frame tries again.
        if (m_fRetryTimer > 0.0f)
        {
            m_fRetryTimer = m_fRetryTimer > fDelta ? m_fRetryTimer - fDelta : 0.0f;
            return;
        }
        // Preset before the attempt so that a later disconnect, which returns to IDLE without
        // touching the timer, waits 5 s; a failed start overwrites it with 30 s below.
        m_fRetryTimer = RETRY_SECONDS;
        StopServer();
        if (!StartMasterlist())
        {
            m_fRetryTimer = FAILED_START_RETRY_SECONDS;
            return;
        }
        SetState(LISTING_STATE_CONNECTING);
        Poll();
        return;
    case LISTING_STATE_CONNECTING:
    case LISTING_STATE_CONNECTED:
        Poll();
        return;
    // Lasts one frame: logs according to the state before the disconnect, then returns to IDLE,
    // where the 5 s retry timer already set counts down.
    case LISTING_STATE_DISCONNECTED:
        StopServer();
        if (m_ePreviousState == LISTING_STATE_CONNECTING)
            m_pServer->GetContext()->LogError("Failed to connect to the server listing");
        else
            m_pServer->GetContext()->Log("Disconnected from server listing");
        SetState(LISTING_STATE_IDLE);
        return;
    }
}

// The description is sent before the state becomes CONNECTED, which is why SendDescription calls
// SendToAll directly instead of SendMessage, whose CONNECTED check would drop it.
void CMasterlistAnnouncer::OnPlayerConnect(uint64_t)
{
    SendDescription();
    SetState(LISTING_STATE_CONNECTED);
    m_pServer->GetContext()->Log("Connected to the server listing");
}

// The guard keeps a disconnect reported while idle or already disconnected, for example during
// StopServer, from overwriting m_ePreviousState and so from changing which message the
// DISCONNECTED step logs.
void CMasterlistAnnouncer::OnPlayerDisconnect(uint64_t)
{
    if (m_eState != LISTING_STATE_IDLE && m_eState != LISTING_STATE_DISCONNECTED)
        SetState(LISTING_STATE_DISCONNECTED);
}

void CMasterlistAnnouncer::SendMessage(const CUnlimitedStream& Message)
{
    // Outside CONNECTED the update is dropped; the next description sent on reconnecting carries
    // the current name, game mode and players.
    if (m_eState == LISTING_STATE_CONNECTED && IsStarted())
        SendToAll(Message.GetData(), Message.GetSize());
}

void CMasterlistAnnouncer::SendDescription()
{
    const CServerSettings& Settings = m_pServer->GetSettings();
    CUnlimitedStream Message;
    CBinaryWriter Writer(&Message);
    // Layout: id, flags, format, game name, then protocol, port, max players and player count as
    // varints, one index/name/game-name entry per machine, server name, game mode, and three
    // version numbers.
    Writer.WriteUInt8(MESSAGE_DESCRIPTION);
    uint8_t ucFlags = FLAG_ALWAYS | FLAG_ALWAYS_TOO;
    if (Settings.m_Password.IsSet())
        ucFlags |= FLAG_PASSWORD;
    if (m_pServer->GetConsoleClient())
        ucFlags |= FLAG_CONSOLE;
    Writer.WriteUInt8(ucFlags);
    Writer.WriteUInt8(DESCRIPTION_FORMAT);
    Writer.WriteString(Settings.m_strGameName);
    WriteVarint(Writer, SERVER_PROTOCOL);
    WriteVarint(Writer, m_pServer->GetPort());
    WriteVarint(Writer, Settings.m_iMaxPlayers);
    WriteVarint(Writer, m_pServer->GetPlayerCount());
    m_pServer->GetMachines().ForEach(
        [&Writer](CNetMachine* pClient)
        {
            WriteVarint(Writer, pClient->m_iIndex);
            Writer.WriteString(pClient->m_strName);
            Writer.WriteString(pClient->m_strGameName);
        });
    Writer.WriteString(Settings.m_strServerName);
    Writer.WriteString(Settings.m_strGameMode);
    // The minimum client version goes out as three separate varints.
    for (int i = 0; i < 3; ++i)
        WriteVarint(Writer, Settings.m_aiMinClientVersion[i]);
    SendToAll(Message.GetData(), Message.GetSize());
}

void CMasterlistAnnouncer::SetName(std::string_view Name)
{
    CUnlimitedStream Message;
    CBinaryWriter Writer(&Message);
    Writer.WriteUInt8(MESSAGE_NAME);
    Writer.WriteString(Name);
    SendMessage(Message);
}

void CMasterlistAnnouncer::SetGameMode(std::string_view Mode)
{
    CUnlimitedStream Message;
    CBinaryWriter Writer(&Message);
    Writer.WriteUInt8(MESSAGE_GAME_MODE);
    Writer.WriteString(Mode);
    SendMessage(Message);
}

void CMasterlistAnnouncer::OnClientJoined(const CNetMachine* pClient)
{
    CUnlimitedStream Message;
    CBinaryWriter Writer(&Message);
    Writer.WriteUInt8(MESSAGE_JOIN);
    // A join carries the same three fields as one player entry of the description.
    WriteVarint(Writer, pClient->m_iIndex);
    Writer.WriteString(pClient->m_strName);
    Writer.WriteString(pClient->m_strGameName);
    SendMessage(Message);
}

void CMasterlistAnnouncer::OnClientLeft(const CNetMachine* pClient)
{
    CUnlimitedStream Message;
    CBinaryWriter Writer(&Message);
    Writer.WriteUInt8(MESSAGE_LEAVE);
    WriteVarint(Writer, pClient->m_iIndex);
    SendMessage(Message);
}

void CMasterlistAnnouncer::EventHandler(uint64_t uiConnection, eWebEvent eEvent, const uint8_t* pData, size_t uiLength)
{
    // Only message events are read here; every other event keeps the base class handling.
    if (eEvent != WEB_EVENT_MESSAGE)
    {
        WebConnection::EventHandler(uiConnection, eEvent, pData, uiLength);
        return;
    }
    CMemoryStream Message(pData, uiLength);
    uint32_t uiId;
    // An empty or truncated id drops the message; reading the id advances the stream, so
    // ProcessPacket's reader over the same stream starts just after it.
    if (!CBinaryReader(&Message).ReadLength(uiId))
        return;
    ProcessPacket(uiConnection, uiId, &Message);
}

void CMasterlistAnnouncer::ProcessPacket(uint64_t, uint32_t uiPacketId, Stream* pStream)
{
    // MESSAGE_LOG is the only message acted on; any other id is ignored.
    if (uiPacketId != MESSAGE_LOG)
        return;
    CBinaryReader Reader(pStream);
    uint32_t uiLevel;
    std::string strText;
    // The level must not exceed LOGTYPE_CRITICAL before it is cast to eLogType, and the text is
    // capped at MAX_LOG_TEXT; any failed check drops the message silently.
    if (!Reader.ReadLength(uiLevel) || uiLevel > LOGTYPE_CRITICAL || !Reader.ReadString(strText, MAX_LOG_TEXT))
        return;
    // The listing's text is escaped and passed as the "%s" argument, so it is never read as a
    // format string.
    m_pServer->GetContext()->LogMessage(static_cast<eLogType>(uiLevel), "%s", EscapeLogText(strText).c_str());
}

} // namespace Lumen3D
