/*
 * query: the operator's view of what server browsers see. Sends one server
 * query to a game port and prints the answer.
 *
 *   query <host> [port] [time-out in ms]
 */
#include "Client/QueryClient.h"

#include <cstdio>
#include <cstdlib>

using namespace Lumen3D;

namespace
{
constexpr uint16_t DEFAULT_PORT = 22000;
constexpr uint32_t DEFAULT_TIMEOUT_MS = 2000;

void PrintAnswer(const tQueryAnswer& Answer)
{
    printf("Game id:     %u\n", Answer.m_ucGameId);
    printf("Product:     %s\n", Answer.m_strProductName.c_str());
    printf("Server name: %s\n", Answer.m_strServerName.c_str());
    printf("Game mode:   %s\n", Answer.m_strGameMode.c_str());
    printf("Map:         %s\n", Answer.m_strMapName.c_str());
    printf("Password:    %s\n", Answer.m_ucPasswordByte == 5 ? "yes" : "no");
    printf("Players:     %u/%u\n", Answer.m_ucPlayerCount, Answer.m_ucMaxPlayers);
    for (const tQueryPlayer& Player : Answer.m_Players)
        printf("  [%3u] %s\n", Player.m_ucIndex, Player.m_strName.c_str());
    printf("Rules:       %zu\n", Answer.m_Rules.size());
    for (const auto& Rule : Answer.m_Rules)
        printf("  %s = %s\n", Rule.first.c_str(), Rule.second.c_str());
}

bool ParseNumber(const char* szText, unsigned long ulMax, unsigned long& ulValue)
{
    char* szEnd = nullptr;
    ulValue = strtoul(szText, &szEnd, 10);
    return szEnd != szText && *szEnd == '\0' && ulValue <= ulMax;
}
} // namespace

int main(int iArgCount, char** ppArgs)
{
    if (iArgCount < 2 || iArgCount > 4)
    {
        fprintf(stderr, "usage: %s <host> [port] [time-out in ms]\n", ppArgs[0]);
        return 2;
    }
    unsigned long ulPort = DEFAULT_PORT;
    unsigned long ulTimeout = DEFAULT_TIMEOUT_MS;
    if ((iArgCount > 2 && (!ParseNumber(ppArgs[2], 65535, ulPort) || ulPort == 0)) ||
        (iArgCount > 3 && !ParseNumber(ppArgs[3], 60000, ulTimeout)))
    {
        fprintf(stderr, "invalid port or time-out\n");
        return 2;
    }
    CQueryClient Client;
    if (!Client.Open(ppArgs[1], static_cast<uint16_t>(ulPort)))
    {
        fprintf(stderr, "cannot resolve %s\n", ppArgs[1]);
        return 1;
    }
    tQueryAnswer Answer;
    if (!Client.Query(Answer, static_cast<uint32_t>(ulTimeout)))
    {
        fprintf(stderr, "no answer from %s:%lu\n", ppArgs[1], ulPort);
        return 1;
    }
    PrintAnswer(Answer);
    return 0;
}
