// One load bot: the join, the path, the sync it sends and what it counts.
#include "Bot.h"

#include "Client/GameJoin.h"
#include "Client/PlayerSyncRecord.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Multiplayer/PacketIds.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <utility>

namespace Lumen3D
{

namespace
{
// Each position's height is this constant, so every path lies in one flat plane.
constexpr float WALK_HEIGHT = 20.0f;
// Two int32 values, the element type and the element id, that SendSync writes before the player
// sync part; CountRelayed skips them to reach the stamp.
constexpr size_t RECORD_IDENTIFIER_BYTES = 8;
} // namespace

// The circle turns distance walked into an angle by dividing by the radius, floored at 1 so a zero
// radius cannot divide by zero, and faces along the tangent. On the square, with r = 20 each side
// is 40 and a lap 160; after 50 m, dAlong = 50, iSide = 1 and dOn = 50 - 40 - 20 = -10, giving the
// point (10, 20) and heading π/2.
void PathPosition(const tBotPath& Path, double dSeconds, float afPosition[3], float& fHeading)
{
    const double dDistance = Path.m_fSpeed * dSeconds;
    double dX, dY;
    if (!Path.m_bSquare)
    {
        double dAngle = Path.m_fPhase + dDistance / std::max(Path.m_fRadius, 1.0f);
        dX = Path.m_fRadius * std::cos(dAngle);
        dY = Path.m_fRadius * std::sin(dAngle);
        fHeading = static_cast<float>(dAngle + std::numbers::pi / 2);
    }
    else
    {
        // Corners at (±r, ±r), walked anticlockwise; each side is 2r long.
        const double dSide = 2.0 * Path.m_fRadius;
        double dAlong = std::fmod(Path.m_fPhase + dDistance, 4.0 * dSide);
        // Masking with 3 below keeps the side index within the four corner entries.
        int iSide = static_cast<int>(dAlong / dSide);
        double dOn = dAlong - iSide * dSide - Path.m_fRadius;
        const double r = Path.m_fRadius;
        const std::pair<double, double> aPoints[4] = {{r, dOn}, {-dOn, r}, {-r, -dOn}, {dOn, -r}};
        dX = aPoints[iSide & 3].first;
        dY = aPoints[iSide & 3].second;
        fHeading = static_cast<float>((iSide & 3) * std::numbers::pi / 2);
    }
    afPosition[0] = Path.m_afCentre[0] + static_cast<float>(dX);
    afPosition[1] = Path.m_afCentre[1] + static_cast<float>(dY);
    afPosition[2] = WALK_HEIGHT;
}

CBot::CBot(uint32_t uiNumber, std::string strName, uint8_t ucGame, const tBotPath& Path)
    : m_uiNumber(uiNumber), m_strName(std::move(strName)), m_ucGame(ucGame), m_Path(Path)
{
}

// A bot whose connect cannot start is marked failed at once, and Service then ignores it for the
// rest of the run.
bool CBot::StartConnect(const char* szHost, uint16_t usPort)
{
    m_eState = STATE_CONNECTING;
    if (m_Net.StartConnect(szHost, usPort))
        return true;
    m_eState = STATE_FAILED;
    return false;
}

uint64_t CBot::Now()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Drains the connection first, then sends the connect request only on the CONNECTING to ADMITTING
// step, so it goes out once per bot. A connection lost in any later state marks the bot failed;
// still being unconnected while connecting does not.
void CBot::Service()
{
    if (m_eState == STATE_FAILED)
        return;
    while (m_Net.Poll(0))
    {
    }
    if (m_eState == STATE_CONNECTING && m_Net.IsConnected())
    {
        tConnectFields Fields;
        Fields.m_strName = m_strName;
        Fields.m_ucGame = m_ucGame;
        m_Net.Send(CConnectRequestPacket(Fields));
        m_eState = STATE_ADMITTING;
    }
    // Read once everything is in: what arrived while this bot waited for its turn counts as latency.
    const uint64_t uiNowUs = Now();
    tReceivedPacket Received;
    while (m_Net.TakePacket(Received))
        Handle(Received, uiNowUs);
    if (m_eState != STATE_CONNECTING && !m_Net.IsConnected())
        m_eState = STATE_FAILED;
}

// A read that fails leaves the field as it was, so a short ACCEPTED body keeps the index at -1. A
// player id of -1 means no player and changes nothing. JOIN_COMPLETE only advances a READYING bot,
// so it never pulls a syncing bot back to JOINED.
void CBot::Handle(const tReceivedPacket& Received, uint64_t uiNowUs)
{
    CMemoryStream Body(Received.m_Body.data(), Received.m_Body.size());
    CBinaryReader Reader(&Body);
    switch (Received.m_uiId)
    {
    case PACKET_CONNECTION_ACCEPTED:
        Reader.ReadInt32(m_iIndex);
        break;
    case PACKET_GAME_FILE_CHECK:
        // A bot has no game files: it can only pass a server that checks none.
        m_Net.Send(CFileCheckAnswerPacket());
        m_Net.Send(Packet(PACKET_CLIENT_READY));
        m_eState = STATE_READYING;
        break;
    case PACKET_JOIN_COMPLETE:
        if (m_eState == STATE_READYING)
            m_eState = STATE_JOINED;
        break;
    case PACKET_YOUR_PLAYER:
    {
        int32_t iElement;
        if (Reader.ReadInt32(iElement) && iElement != -1)
        {
            m_iElementId = iElement;
            m_bSpawnedByServer = true;
            m_eState = STATE_SYNCING;
        }
        break;
    }
    case PACKET_ELEMENT_CREATE:
    {
        uint16_t usCount;
        if (Reader.ReadUInt16(usCount))
            m_uiCreates += usCount;
        break;
    }
    case PACKET_ELEMENT_DELETE:
    {
        uint16_t usCount;
        if (Reader.ReadUInt16(usCount))
            m_uiDeletes += usCount;
        break;
    }
    case PACKET_ELEMENT_SYNC:
        CountRelayed(Received, uiNowUs);
        break;
    default:
        break;
    }
}

// The body is a little-endian uint16 count, then records each framed by a little-endian uint16
// length. For example, 01 00 14 00 followed by 20 bytes is one record: 8 identifier bytes, then 12
// bytes for ReadPlayerSync. Parsing stops at the first truncated record. Each framed record counts
// as relayed, but only stamped player records add latency. The type passes when it has all the
// bits of PLAYER_ELEMENT_TYPE set, and a stamp later than now is skipped so the subtraction cannot
// wrap.
void CBot::CountRelayed(const tReceivedPacket& Received, uint64_t uiNowUs)
{
    const std::vector<uint8_t>& Bytes = Received.m_Body;
    if (Bytes.size() < 2)
        return;
    uint16_t usCount = static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8);
    size_t uiAt = 2;
    for (uint16_t i = 0; i < usCount && uiAt + 2 <= Bytes.size(); ++i)
    {
        size_t uiLength = static_cast<size_t>(Bytes[uiAt] | Bytes[uiAt + 1] << 8);
        uiAt += 2;
        if (uiLength < RECORD_IDENTIFIER_BYTES || uiAt + uiLength > Bytes.size())
            return;
        ++m_uiRelayed;
        int32_t iType;
        CMemoryStream Identifier(&Bytes[uiAt], RECORD_IDENTIFIER_BYTES);
        tPlayerSync Sync;
        if (CBinaryReader(&Identifier).ReadInt32(iType) && (iType & PLAYER_ELEMENT_TYPE) == PLAYER_ELEMENT_TYPE &&
            ReadPlayerSync(&Bytes[uiAt + RECORD_IDENTIFIER_BYTES], uiLength - RECORD_IDENTIFIER_BYTES, m_ucGame,
                           Sync) &&
            uiNowUs >= Sync.m_uiSentMicroseconds)
            m_Latency.Add(uiNowUs - Sync.m_uiSentMicroseconds);
        uiAt += uiLength;
    }
}

// Moves to SYNCING from any state; Join only calls this for bots that have joined.
void CBot::AssumeElement(int32_t iElementId)
{
    m_iElementId = iElementId;
    m_eState = STATE_SYNCING;
}

// Builds the same framing that CountRelayed parses: a count of 1, the record length, then type,
// element id and the stamped sync part. m_uiSent grows only when the connection accepts the
// packet.
void CBot::SendSync(uint64_t uiNowUs, double dRunSeconds)
{
    if (m_eState != STATE_SYNCING)
        return;
    tPlayerSync Sync;
    PathPosition(m_Path, dRunSeconds, Sync.m_afPosition, Sync.m_fHeading);
    Sync.m_uiBot = m_uiNumber;
    Sync.m_uiSentMicroseconds = uiNowUs;

    CUnlimitedStream Record;
    CBinaryWriter RecordWriter(&Record);
    RecordWriter.WriteInt32(PLAYER_ELEMENT_TYPE);
    RecordWriter.WriteInt32(m_iElementId);
    WritePlayerSync(&Record, Sync, m_ucGame);

    Packet Out(PACKET_ELEMENT_SYNC);
    CBinaryWriter Writer(&Out);
    Writer.WriteUInt16(1);
    Writer.WriteUInt16(static_cast<uint16_t>(Record.GetSize()));
    Writer.WriteBytes(Record.GetData(), Record.GetSize());
    // As a game client sends it: unreliable and sequenced, on the sync channel.
    if (m_Net.Send(Out, PACKET_FLAG_NONE, PACKET_CHANNEL_SYNC))
        ++m_uiSent;
}

} // namespace Lumen3D
