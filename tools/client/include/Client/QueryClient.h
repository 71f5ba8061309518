/*
 * The server query from the asking side: request datagrams, the parsed form
 * of an answer, and a plain UDP socket to exchange them with a game port.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <enet/enet.h>
#include <string>
#include <utility>
#include <vector>

namespace Lumen3D
{

struct tQueryPlayer
{
    uint8_t m_ucIndex = 0;
    std::string m_strName;
};

/// An answer as read from the wire; fields of sections that were not asked for stay empty.
struct tQueryAnswer
{
    uint8_t m_ucType = 0;
    uint8_t m_ucGameId = 0;
    uint8_t m_ucSections = 0;
    uint8_t m_ucServerFields = 0;
    std::string m_strProductName;
    uint8_t m_ucPasswordByte = 0;
    std::string m_strServerName;
    std::string m_strGameMode;
    std::string m_strMapName;
    uint8_t m_ucPlayerCount = 0;
    uint8_t m_ucMaxPlayers = 0;
    uint8_t m_ucPlayerFields = 0;
    std::vector<tQueryPlayer> m_Players;
    std::vector<std::pair<std::string, std::string>> m_Rules;
};

/// Every section and every field: what a server browser asks for.
constexpr uint8_t QUERY_ALL_SECTIONS = 0x0B;
constexpr uint8_t QUERY_ALL_SERVER_FIELDS = 0x7F;
constexpr uint8_t QUERY_ALL_PLAYER_FIELDS = 0x03;

/// A request datagram; the optional bytes follow whenever their flag bits ask for them.
std::vector<uint8_t> BuildQueryRequest(uint8_t ucType = 1, uint8_t ucSections = QUERY_ALL_SECTIONS,
                                       uint8_t ucServerFields = QUERY_ALL_SERVER_FIELDS,
                                       uint8_t ucPlayerFields = QUERY_ALL_PLAYER_FIELDS);
/// Parses a whole answer; false when it is short, malformed or has bytes left over.
bool ParseQueryAnswer(const uint8_t* pData, size_t uiLength, tQueryAnswer& Answer);

/// A UDP socket aimed at one server's game port.
class CQueryClient
{
public:
    CQueryClient();
    ~CQueryClient();
    CQueryClient(const CQueryClient&) = delete;
    CQueryClient& operator=(const CQueryClient&) = delete;

    /// Resolves the server and opens the socket, bound to a local address when one is given.
    bool Open(const char* szHost, uint16_t usPort, const char* szLocalAddress = nullptr);
    /// Sends one datagram to the server.
    bool Send(const void* pData, size_t uiLength);
    /// Waits for one datagram from the server; false on time-out.
    bool Receive(std::vector<uint8_t>& Datagram, uint32_t uiTimeoutMs);
    /// Sends a full request and parses the answer.
    bool Query(tQueryAnswer& Answer, uint32_t uiTimeoutMs);

private:
    ENetSocket m_Socket = ENET_SOCKET_NULL;
    ENetAddress m_Server{};
};

} // namespace Lumen3D
