/*
 * netload: the receive rate of the game port while the server runs its frame
 * loop (deliver events, then the 5 ms frame sleep). An in-process ENet server
 * on loopback is flooded at a fixed rate with raw query datagrams (0xFF 0xFF
 * ..., taken aside by the intercept and counted), while one real client sends
 * game packets at a lower rate. It prints how many datagrams per second the
 * server took, how many the socket dropped, and how many real packets were lost.
 * With -burst it forges that many ENet connect commands instead, a number per
 * loopback source address (60 by default: below a per-address bound), and
 * times how long a real client then takes to get in.
 *
 *   netload [-rate N] [-real N] [-seconds N] [-multithreaded]
 *   netload -burst N [-persource N]
 */
#include "Client/ForgedConnect.h"
#include "Client/NetClient.h"
#include "Client/UdpSocketStats.h"
#include "Engine/Core/OS.h"
#include "Network/ENetServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Lumen3D;

namespace
{

constexpr uint32_t REAL_PACKET_ID = 4;
constexpr uint64_t FRAME_SLEEP_US = 5000;
constexpr size_t FLOOD_SIZE = 16;
// Forged connects per source address of a burst by default: below any sensible per-address bound.
constexpr uint64_t DEFAULT_BURST_PER_SOURCE = 60;
constexpr uint32_t BURST_FIRST_SOURCE = 0x7F000002; // 127.0.0.2
constexpr uint64_t BURST_GIVE_UP_MS = 60000;

struct tOptions
{
    uint64_t m_uiRate = 60000;
    uint64_t m_uiRealRate = 1000;
    uint64_t m_uiSeconds = 3;
    uint64_t m_uiBurst = 0;
    uint64_t m_uiBurstPerSource = DEFAULT_BURST_PER_SOURCE;
    bool m_bMultithreaded = false;
};

/// Counts what reaches the server: flood datagrams (any thread) and real packets (main thread).
class CCountingHandler : public CPacketHandlerBase
{
public:
    bool ReceiveDatagram(INetSocket*) override
    {
        m_uiFlood.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void ProcessPacket(tPeerHandle, uint32_t uiId, Stream*) override { m_uiReal += uiId == REAL_PACKET_ID; }

    std::atomic<uint64_t> m_uiFlood{0};
    uint64_t m_uiReal = 0;
};

bool ParseOptions(int iArgCount, char** ppArgs, tOptions& Options)
{
    for (int i = 1; i < iArgCount; ++i)
    {
        std::string strArg = ppArgs[i];
        if (strArg == "-multithreaded")
        {
            Options.m_bMultithreaded = true;
            continue;
        }
        if (i + 1 >= iArgCount)
            return false;
        uint64_t uiValue = strtoull(ppArgs[++i], nullptr, 10);
        if (strArg == "-rate")
            Options.m_uiRate = uiValue;
        else if (strArg == "-real")
            Options.m_uiRealRate = uiValue;
        else if (strArg == "-seconds" && uiValue > 0)
            Options.m_uiSeconds = uiValue;
        else if (strArg == "-burst")
            Options.m_uiBurst = uiValue;
        else if (strArg == "-persource" && uiValue > 0)
            Options.m_uiBurstPerSource = uiValue;
        else
            return false;
    }
    return true;
}

/// Datagrams the kernel dropped on the UDP socket bound to this local port.
uint64_t SocketDrops(uint16_t usPort)
{
    tUdpSocketStats Stats;
    return ReadUdpSocketStats(usPort, Stats) ? Stats.m_uiDrops : 0;
}

/// Sends the flood and the real packets at their rates for the run's length.
void SendLoad(const tOptions& Options, int iFloodSocket, CNetClient& Client, uint64_t& uiFloodSent,
              uint64_t& uiRealSent)
{
    uint8_t aucFlood[FLOOD_SIZE];
    memset(aucFlood, 0, sizeof(aucFlood));
    aucFlood[0] = aucFlood[1] = 0xFF;
    Packet Real(REAL_PACKET_ID);
    const uint64_t uiStart = OS::GetMilliseconds();
    const uint64_t uiEnd = uiStart + Options.m_uiSeconds * 1000;
    for (uint64_t uiNow = uiStart; uiNow < uiEnd; uiNow = OS::GetMilliseconds())
    {
        const uint64_t uiElapsed = uiNow - uiStart + 1;
        while (uiFloodSent < Options.m_uiRate * uiElapsed / 1000)
        {
            if (send(iFloodSocket, aucFlood, sizeof(aucFlood), 0) != static_cast<ssize_t>(sizeof(aucFlood)))
                break;
            ++uiFloodSent;
        }
        while (uiRealSent < Options.m_uiRealRate * uiElapsed / 1000 && Client.Send(Real, PACKET_FLAG_NONE))
            ++uiRealSent;
        Client.Poll(0);
        OS::SleepMicroseconds(200);
    }
}

/// A UDP socket bound to a loopback source address and connected to the port; -1 on failure.
int OpenSource(uint32_t uiSource, uint16_t usPort)
{
    int iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_addr.s_addr = htonl(uiSource);
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_port = htons(usPort);
    Target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (iSocket >= 0 && bind(iSocket, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) == 0 &&
        connect(iSocket, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)) == 0)
        return iSocket;
    if (iSocket >= 0)
        close(iSocket);
    return -1;
}

/// Forges the burst, then times real connection attempts through the frame loop until one gets in.
int RunBurst(const tOptions& Options)
{
    CCountingHandler Handler;
    CENetServer Server(&Handler);
    if (!Server.Initialise(0, "127.0.0.1", false))
    {
        fprintf(stderr, "cannot bind the game port\n");
        return 1;
    }
    const uint16_t usPort = Server.GetPort();
    std::vector<int> Sources;
    uint64_t uiSent = 0;
    while (uiSent < Options.m_uiBurst)
    {
        int iSocket = OpenSource(BURST_FIRST_SOURCE + static_cast<uint32_t>(Sources.size()), usPort);
        if (iSocket < 0)
        {
            fprintf(stderr, "cannot open a source socket\n");
            return 1;
        }
        Sources.push_back(iSocket);
        uint8_t aucConnect[FORGED_CONNECT_SIZE];
        for (uint64_t i = 0; i < Options.m_uiBurstPerSource && uiSent < Options.m_uiBurst; ++i, ++uiSent)
        {
            MakeForgedConnect(static_cast<uint16_t>(i % ENET_PROTOCOL_MAXIMUM_PEER_ID),
                              static_cast<uint32_t>(uiSent + 1), aucConnect);
            send(iSocket, aucConnect, sizeof(aucConnect), 0);
            // Taken off the socket as they come, as a server under a burst would.
            if (i % 64 == 63)
                Server.Update();
        }
        Server.Update();
    }
    const uint64_t uiBurstEnd = OS::GetMilliseconds();
    bool bConnected = false;
    while (!bConnected && OS::GetMilliseconds() - uiBurstEnd < BURST_GIVE_UP_MS)
    {
        CNetClient Real;
        if (!Real.StartConnect("127.0.0.1", usPort))
            return 1;
        for (uint64_t uiAttemptEnd = OS::GetMilliseconds() + 500; !bConnected && OS::GetMilliseconds() < uiAttemptEnd;)
        {
            Server.Update();
            Real.Poll(0);
            bConnected = Real.IsConnected();
            OS::SleepMicroseconds(FRAME_SLEEP_US);
        }
    }
    for (int iSocket : Sources)
        close(iSocket);
    printf("burst: %" PRIu64 " forged connects (%" PRIu64 " bytes) from %zu addresses\n", uiSent,
           uiSent * FORGED_CONNECT_SIZE, Sources.size());
    if (bConnected)
        printf("a real client got in %.1f s after the burst\n",
               static_cast<double>(OS::GetMilliseconds() - uiBurstEnd) / 1000.0);
    else
        printf("no real client got in within %" PRIu64 " s\n", BURST_GIVE_UP_MS / 1000);
    return 0;
}

} // namespace

int main(int iArgCount, char** ppArgs)
{
    tOptions Options;
    if (!ParseOptions(iArgCount, ppArgs, Options))
    {
        fprintf(stderr, "usage: netload [-rate N] [-real N] [-seconds N] [-multithreaded] | -burst N [-persource N]\n");
        return 2;
    }
    OS::Initialise();
    if (Options.m_uiBurst > 0)
        return RunBurst(Options);
    CCountingHandler Handler;
    CENetServer Server(&Handler);
    if (!Server.Initialise(0, "127.0.0.1", Options.m_bMultithreaded))
    {
        fprintf(stderr, "cannot bind the game port\n");
        return 1;
    }
    const uint16_t usPort = Server.GetPort();

    CNetClient Client;
    Client.SetCompress(false);
    if (!Client.StartConnect("127.0.0.1", usPort))
        return 1;
    for (uint64_t uiDeadline = OS::GetMilliseconds() + 5000; !Client.IsConnected();)
    {
        if (OS::GetMilliseconds() > uiDeadline)
        {
            fprintf(stderr, "the client could not connect\n");
            return 1;
        }
        Server.Update();
        Client.Poll(1);
    }

    int iFloodSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_port = htons(usPort);
    Target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (iFloodSocket < 0 || connect(iFloodSocket, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)) != 0)
    {
        fprintf(stderr, "cannot open the flood socket\n");
        return 1;
    }

    const uint64_t uiDropsBefore = SocketDrops(usPort);
    uint64_t uiFloodSent = 0, uiRealSent = 0;
    std::atomic<bool> bSending{true};
    std::thread Sender(
        [&]
        {
            SendLoad(Options, iFloodSocket, Client, uiFloodSent, uiRealSent);
            bSending = false;
        });
    // The server's frame loop: deliver, then sleep as the main loop does with players connected.
    const uint64_t uiStart = OS::GetMilliseconds();
    while (bSending)
    {
        Server.Update();
        OS::SleepMicroseconds(FRAME_SLEEP_US);
    }
    Sender.join();
    for (int i = 0; i < 20; ++i)
    {
        Server.Update();
        OS::SleepMicroseconds(FRAME_SLEEP_US);
    }
    const double dSeconds = static_cast<double>(OS::GetMilliseconds() - uiStart) / 1000.0;
    const uint64_t uiTaken = Handler.m_uiFlood.load();
    close(iFloodSocket);

    printf("mode %s, %" PRIu64 " s at %" PRIu64 " datagrams/s plus %" PRIu64 " real packets/s\n",
           Options.m_bMultithreaded ? "multithreaded" : "single-threaded", Options.m_uiSeconds, Options.m_uiRate,
           Options.m_uiRealRate);
    printf("flood: sent %" PRIu64 ", taken %" PRIu64 " (%.0f/s), dropped at the socket %" PRIu64 "\n", uiFloodSent,
           uiTaken, static_cast<double>(uiTaken) / dSeconds, SocketDrops(usPort) - uiDropsBefore);
    printf("real packets: sent %" PRIu64 ", received %" PRIu64 " (%.1f%% lost)\n", uiRealSent, Handler.m_uiReal,
           uiRealSent ? 100.0 * static_cast<double>(uiRealSent - std::min(uiRealSent, Handler.m_uiReal)) /
                            static_cast<double>(uiRealSent)
                      : 0.0);
    return 0;
}
