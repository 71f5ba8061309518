/*
 * COutriderGameProtocolHandler: answers server-browser queries that arrive as
 * raw datagrams on the game port (they begin 0xFF 0xFF, which no ENet datagram
 * does). Answers come from the query snapshot, read under its lock, and go
 * straight back to the sender. Because an answer is far larger than its
 * request and the sender's address is unverified, each source address gets
 * only a few answers per second; the rest are dropped silently.
 */
#pragma once

#include "Network/AddressRateLimiter.h"
#include "Network/NetServerEvents.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CQuerySnapshot;
class CUnlimitedStream;

class COutriderGameProtocolHandler
{
public:
    static constexpr uint16_t MARKER = 0xFFFF;
    static constexpr uint8_t VERSION = 1;
    static constexpr uint8_t REQUEST_INFORMATION = 1;
    static constexpr uint8_t ANSWER_INFORMATION = 0x81;
    static constexpr uint8_t ANSWER_EMPTY = 0x80;

    enum eSection : uint8_t
    {
        SECTION_SERVER = 1,
        SECTION_PLAYERS = 2,
        SECTION_RESERVED = 4,
        SECTION_RULES = 8,
    };

    enum eServerField : uint8_t
    {
        SERVER_PRODUCT = 1,
        SERVER_PASSWORD = 2,
        SERVER_NAME = 4,
        SERVER_GAMEMODE = 8,
        SERVER_MAP = 16,
        SERVER_PLAYERS = 32,
        SERVER_MAXPLAYERS = 64,
    };

    enum ePlayerField : uint8_t
    {
        PLAYER_INDEX = 1,
        PLAYER_NAME = 2,
        PLAYER_EXTRA_BYTE = 64,
    };

    /// The snapshot must outlive the handler.
    explicit COutriderGameProtocolHandler(CQuerySnapshot* pSnapshot);

    /// Takes a raw datagram; false leaves it to ENet, true means consumed (answered or not).
    bool ReceiveDatagram(INetSocket* pSocket);
    /// Builds the answer to a request; false for a malformed request, which gets none.
    bool BuildAnswer(const uint8_t* pData, size_t uiLength, CUnlimitedStream& Answer);
    /// Answers per second and burst allowed to one source address; 0 answers without limit.
    void SetRateLimit(uint32_t uiPerSecond, uint32_t uiBurst);

private:
    CQuerySnapshot* m_pSnapshot;
    CAddressRateLimiter m_RateLimiter;
};

} // namespace Lumen3D
