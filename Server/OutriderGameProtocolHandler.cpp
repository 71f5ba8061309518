// The query protocol: request parsing, the answer built from the snapshot,
// and the per-address answer limit.
#include "Server/OutriderGameProtocolHandler.h"

#include "Engine/Core/OS.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Network/BadPacketReport.h"
#include "Server/QuerySnapshot.h"

#include <algorithm>
#include <cstring>

namespace Lumen3D
{

namespace
{
// These four bytes follow the two-byte marker in every request and every answer.
constexpr uint8_t QUERY_MAGIC[4] = {'O', 'G', 'P', '\0'};
// Capped at 254 so that the length byte, which counts the closing zero too, is at most 255.
constexpr size_t MAX_STRING_LENGTH = 254;
// List counts are written in one byte, so no list may have more than 255 entries.
constexpr uint64_t MAX_LIST_ENTRIES = 255;

// All fields start at zero, so a request whose type is not REQUEST_INFORMATION leaves every
// section empty.
struct tQueryRequest
{
    uint8_t m_ucType = 0;
    uint8_t m_ucSections = 0;
    uint8_t m_ucServerFields = 0;
    uint8_t m_ucPlayerFields = 0;
};

/// Reads the request fields in wire order; false when any is missing or wrong.
bool ParseRequest(const uint8_t* pData, size_t uiLength, tQueryRequest& Request)
{
    CMemoryStream Stream(pData, uiLength);
    CBinaryReader Reader(&Stream);
    uint16_t usMarker;
    uint8_t aucMagic[sizeof(QUERY_MAGIC)];
    uint8_t ucVersion;
    // Header order: marker (2 bytes), magic (4), version (1), type (1); eight bytes is the
    // shortest request accepted.
    if (!Reader.ReadUInt16(usMarker) || usMarker != COutriderGameProtocolHandler::MARKER)
        return false;
    if (!Reader.ReadBytes(aucMagic, sizeof(aucMagic)) || memcmp(aucMagic, QUERY_MAGIC, sizeof(aucMagic)) != 0)
        return false;
    if (!Reader.ReadUInt8(ucVersion) || ucVersion != COutriderGameProtocolHandler::VERSION)
        return false;
    if (!Reader.ReadUInt8(Request.m_ucType))
        return false;
    // Any other type is accepted after the header alone and later answered with ANSWER_EMPTY.
    if (Request.m_ucType != COutriderGameProtocolHandler::REQUEST_INFORMATION)
        return true;
    if (!Reader.ReadUInt8(Request.m_ucSections))
        return false;
    uint8_t ucIgnored;
    // Each extra byte is present only when its bit is set, read in the order server, reserved,
    // players; e.g. sections 0x07 means server fields, a skipped byte, player fields, and one more
    // if PLAYER_EXTRA_BYTE is set. SECTION_RULES takes no byte.
    if ((Request.m_ucSections & COutriderGameProtocolHandler::SECTION_SERVER) &&
        !Reader.ReadUInt8(Request.m_ucServerFields))
        return false;
    if ((Request.m_ucSections & COutriderGameProtocolHandler::SECTION_RESERVED) && !Reader.ReadUInt8(ucIgnored))
        return false;
    if (Request.m_ucSections & COutriderGameProtocolHandler::SECTION_PLAYERS)
    {
        if (!Reader.ReadUInt8(Request.m_ucPlayerFields))
            return false;
        if ((Request.m_ucPlayerFields & COutriderGameProtocolHandler::PLAYER_EXTRA_BYTE) &&
            !Reader.ReadUInt8(ucIgnored))
            return false;
    }
    // Bytes after the last expected field are not checked.
    return true;
}

/// The query's own string form: length + 1 in one byte, at most 254 bytes of text, a zero.
void WriteQueryString(CBinaryWriter& Writer, const char* szText, size_t uiFieldSize)
{
    // strnlen stops at the field size even without a terminator; e.g. "abc" writes the bytes 4,
    // 'a', 'b', 'c', 0.
    size_t uiLength = std::min(strnlen(szText, uiFieldSize), MAX_STRING_LENGTH);
    Writer.WriteUInt8(static_cast<uint8_t>(uiLength + 1));
    Writer.WriteBytes(szText, uiLength);
    Writer.WriteUInt8(0);
}

void WriteServerSection(CBinaryWriter& Writer, const tQuerySnapshotData& Data, uint8_t ucFields)
{
    using H = COutriderGameProtocolHandler;
    // Echoes the requested field mask with its top bit cleared, then writes the fields in
    // ascending bit order.
    Writer.WriteUInt8(ucFields & 0x7F);
    if (ucFields & H::SERVER_PRODUCT)
        WriteQueryString(Writer, Data.m_szProductName, QUERY_TEXT_SIZE);
    if (ucFields & H::SERVER_PASSWORD)
        Writer.WriteUInt8(Data.m_ucPassworded ? 5 : 4);
    if (ucFields & H::SERVER_NAME)
        WriteQueryString(Writer, Data.m_szServerName, QUERY_TEXT_SIZE);
    if (ucFields & H::SERVER_GAMEMODE)
        WriteQueryString(Writer, Data.m_szGameMode, QUERY_TEXT_SIZE);
    if (ucFields & H::SERVER_MAP)
        WriteQueryString(Writer, Data.m_szMapName, QUERY_TEXT_SIZE);
    if (ucFields & H::SERVER_PLAYERS)
        Writer.WriteUInt8(Data.m_ucPlayerCount);
    if (ucFields & H::SERVER_MAXPLAYERS)
        Writer.WriteUInt8(Data.m_ucMaxPlayers);
}

void WritePlayerSection(CBinaryWriter& Writer, const tQuerySnapshotData& Data, uint8_t ucFields)
{
    using H = COutriderGameProtocolHandler;
    // The smallest of the three limits, so the count fits one byte.
    uint64_t uiCount = std::min<uint64_t>({Data.m_uiPlayerEntryCount, QUERY_MAX_PLAYERS, MAX_LIST_ENTRIES});
    Writer.WriteUInt8(static_cast<uint8_t>(uiCount));
    // With no players the field mask byte is left out and the section is just the count 0.
    if (uiCount == 0)
        return;
    // Only the index and name bits are echoed; PLAYER_EXTRA_BYTE only affected parsing.
    Writer.WriteUInt8(ucFields & 3);
    for (uint64_t i = 0; i < uiCount; ++i)
    {
        if (ucFields & H::PLAYER_INDEX)
            Writer.WriteUInt8(Data.m_Players[i].m_ucIndex);
        if (ucFields & H::PLAYER_NAME)
            WriteQueryString(Writer, Data.m_Players[i].m_szName, QUERY_TEXT_SIZE);
    }
}

void WriteRuleSection(CBinaryWriter& Writer, const tQuerySnapshotData& Data)
{
    // The same three-way limit as the player list; each rule is written as a name string and then
    // a value string.
    uint64_t uiCount = std::min<uint64_t>({Data.m_uiRuleEntryCount, QUERY_MAX_RULES, MAX_LIST_ENTRIES});
    Writer.WriteUInt8(static_cast<uint8_t>(uiCount));
    for (uint64_t i = 0; i < uiCount; ++i)
    {
        WriteQueryString(Writer, Data.m_Rules[i].m_szName, QUERY_TEXT_SIZE);
        WriteQueryString(Writer, Data.m_Rules[i].m_szValue, QUERY_TEXT_SIZE);
    }
}
void WriteAnswer(CQuerySnapshot& Snapshot, const tQueryRequest& Request, CUnlimitedStream& Answer)
{
    using H = COutriderGameProtocolHandler;
    CBinaryWriter Writer(&Answer);
    Writer.WriteUInt16(H::MARKER);
    Writer.WriteBytes(QUERY_MAGIC, sizeof(QUERY_MAGIC));
    Writer.WriteUInt8(H::VERSION);
    // A non-information request gets only the header and ANSWER_EMPTY, without taking the snapshot
    // lock.
    if (Request.m_ucType != H::REQUEST_INFORMATION)
    {
        Writer.WriteUInt8(H::ANSWER_EMPTY);
        return;
    }
    Writer.WriteUInt8(H::ANSWER_INFORMATION);

    // The lock is held until WriteAnswer returns, so every section comes from the same snapshot
    // state.
    CLockGuard SnapshotGuard(Snapshot.GetLock());
    const tQuerySnapshotData& Data = Snapshot.GetData();
    Writer.WriteUInt8(Data.m_ucGameId);
    // Only the low four section bits are echoed, and sections are written in the same order their
    // request bytes were read.
    Writer.WriteUInt8(Request.m_ucSections & 0x0F);
    if (Request.m_ucSections & H::SECTION_SERVER)
        WriteServerSection(Writer, Data, Request.m_ucServerFields);
    if (Request.m_ucSections & H::SECTION_RESERVED)
        Writer.WriteUInt8(0);
    if (Request.m_ucSections & H::SECTION_PLAYERS)
        WritePlayerSection(Writer, Data, Request.m_ucPlayerFields);
    if (Request.m_ucSections & H::SECTION_RULES)
        WriteRuleSection(Writer, Data);
}
} // namespace

COutriderGameProtocolHandler::COutriderGameProtocolHandler(CQuerySnapshot* pSnapshot) : m_pSnapshot(pSnapshot) {}

void COutriderGameProtocolHandler::SetRateLimit(uint32_t uiPerSecond, uint32_t uiBurst)
{
    m_RateLimiter.SetRate(uiPerSecond, uiBurst);
}

// The same parse and answer as ReceiveDatagram, but without a socket or the per-address limit.
bool COutriderGameProtocolHandler::BuildAnswer(const uint8_t* pData, size_t uiLength, CUnlimitedStream& Answer)
{
    tQueryRequest Request;
    if (!ParseRequest(pData, uiLength, Request))
        return false;
    WriteAnswer(*m_pSnapshot, Request, Answer);
    return true;
}

bool COutriderGameProtocolHandler::ReceiveDatagram(INetSocket* pSocket)
{
    size_t uiLength;
    const uint8_t* pData = pSocket->GetData(uiLength);
    // A datagram shorter than two bytes or without the 0xFFFF marker returns false so ENet
    // receives it.
    if (uiLength < 2 || pData[0] != 0xFF || pData[1] != 0xFF)
        return false;
    CIPAddress Address;
    pSocket->GetAddress(Address);
    tQueryRequest Request;
    if (!ParseRequest(pData, uiLength, Request))
    {
        // Once the marker matches, a malformed request is reported and still consumed, so ENet
        // never sees it.
        ReportBadDatagram(Address, "server query");
        return true;
    }
    // Checked before the answer is built, and after parsing so that garbage
    // never spends a source's tokens.
    if (!m_RateLimiter.Allow(Address.GetIPv4(), OS::GetMilliseconds()))
        return true;
    CUnlimitedStream Answer;
    WriteAnswer(*m_pSnapshot, Request, Answer);
    pSocket->Send(Answer);
    return true;
}

} // namespace Lumen3D
