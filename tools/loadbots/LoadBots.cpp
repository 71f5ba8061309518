// loadbots: connects many game clients to a server over loopback, walks them
// along paths with player sync at a fixed interval, and reports what each one
// received (creates, deletes, relayed sync and its latency). All bots run in
// this one thread on one clock, so a relayed record's stamp needs no clock
// agreement to give its latency.
#include "Bot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

using namespace Lumen3D;

namespace
{

struct tOptions
{
    std::string m_strHost = "127.0.0.1";
    uint16_t m_usPort = 22000;
    uint32_t m_uiBots = 127;
    uint32_t m_uiIntervalMs = 30;
    double m_dSeconds = 30.0;
    uint32_t m_uiDimensions = 1;
    bool m_bSpawn = true;
    bool m_bSquare = false;
    float m_fRadius = 20.0f;
    float m_fSpeed = 5.0f;
    float m_fArea = 0.0f; // side of the square the path centres lie in; 0: about 30 bots near each
    uint8_t m_ucGame = 1;
    uint32_t m_uiJoinTimeoutMs = 20000;
    bool m_bPerBot = true;
    uint32_t m_uiThreads = 1;
};

// Ids the bots make up for themselves without spawning: far above what a server hands out first.
constexpr int32_t OWN_ELEMENT_BASE = 20000;
// With the default stream-in distance of 100 m, this many others lie near each bot on average.
constexpr double NEIGHBOURS = 30.0;
constexpr double STREAM_IN_DISTANCE = 100.0;

using tBots = std::vector<CBot*>;

void Usage()
{
    fprintf(stderr, "loadbots [--host H] [--port P] [--bots N] [--interval MS] [--seconds S] [--dimensions K]\n"
                    "         [--no-spawn] [--path circle|square] [--radius M] [--speed M/S] [--area M] [--game CODE]\n"
                    "         [--join-timeout MS] [--threads T] [--summary]\n");
}

bool ParseOptions(int argc, char** argv, tOptions& Options)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string strOption = argv[i];
        const char* szValue = i + 1 < argc ? argv[i + 1] : nullptr;
        auto Number = [&](double dMin, double dMax, double& dOut)
        {
            if (!szValue)
                return false;
            char* pEnd;
            dOut = strtod(szValue, &pEnd);
            ++i;
            return *pEnd == '\0' && dOut >= dMin && dOut <= dMax;
        };
        double d = 0;
        if (strOption == "--no-spawn")
            Options.m_bSpawn = false;
        else if (strOption == "--summary")
            Options.m_bPerBot = false;
        else if (strOption == "--host" && szValue)
            Options.m_strHost = argv[++i];
        else if (strOption == "--path" && szValue)
        {
            Options.m_bSquare = strcmp(szValue, "square") == 0;
            if (!Options.m_bSquare && strcmp(szValue, "circle") != 0)
                return false;
            ++i;
        }
        else if (strOption == "--port" && Number(1, 65535, d))
            Options.m_usPort = static_cast<uint16_t>(d);
        else if (strOption == "--bots" && Number(1, 4000, d))
            Options.m_uiBots = static_cast<uint32_t>(d);
        else if (strOption == "--interval" && Number(1, 10000, d))
            Options.m_uiIntervalMs = static_cast<uint32_t>(d);
        else if (strOption == "--seconds" && Number(0, 86400, d))
            Options.m_dSeconds = d;
        else if (strOption == "--dimensions" && Number(1, 1000, d))
            Options.m_uiDimensions = static_cast<uint32_t>(d);
        else if (strOption == "--radius" && Number(1, 10000, d))
            Options.m_fRadius = static_cast<float>(d);
        else if (strOption == "--speed" && Number(0, 1000, d))
            Options.m_fSpeed = static_cast<float>(d);
        else if (strOption == "--area" && Number(0, 100000, d))
            Options.m_fArea = static_cast<float>(d);
        else if (strOption == "--game" && Number(0, 255, d))
            Options.m_ucGame = static_cast<uint8_t>(d);
        else if (strOption == "--threads" && Number(1, 64, d))
            Options.m_uiThreads = static_cast<uint32_t>(d);
        else if (strOption == "--join-timeout" && Number(1, 600000, d))
            Options.m_uiJoinTimeoutMs = static_cast<uint32_t>(d);
        else
            return false;
    }
    return true;
}

uint64_t NowMicroseconds()
{
    return CBot::Now();
}

/// A fixed pseudo-random layout, so runs against different servers see the same world.
float Scatter(uint32_t& uiSeed, float fSide)
{
    uiSeed = uiSeed * 1664525u + 1013904223u;
    return (static_cast<float>(uiSeed >> 8) / 16777216.0f - 0.5f) * fSide;
}

std::vector<std::unique_ptr<CBot>> MakeBots(const tOptions& Options)
{
    // Bots of one dimension share the area; its side gives them about NEIGHBOURS within stream distance.
    double dPerDimension = std::ceil(static_cast<double>(Options.m_uiBots) / Options.m_uiDimensions);
    float fSide = Options.m_fArea > 0 ? Options.m_fArea
                                      : static_cast<float>(std::sqrt(std::numbers::pi * STREAM_IN_DISTANCE *
                                                                     STREAM_IN_DISTANCE * dPerDimension / NEIGHBOURS));
    std::vector<std::unique_ptr<CBot>> Bots;
    uint32_t uiSeed = 12345;
    for (uint32_t i = 0; i < Options.m_uiBots; ++i)
    {
        tBotPath Path;
        Path.m_bSquare = Options.m_bSquare;
        Path.m_afCentre[0] = Scatter(uiSeed, fSide);
        Path.m_afCentre[1] = Scatter(uiSeed, fSide);
        Path.m_fRadius = Options.m_fRadius;
        Path.m_fSpeed = Options.m_fSpeed;
        Path.m_fPhase = static_cast<float>(i);
        char szName[32];
        // The dimension travels in the name: the spawning script and the minimal relay read it there.
        snprintf(szName, sizeof(szName), "bot%03u.d%u", i, i % Options.m_uiDimensions);
        Bots.push_back(std::make_unique<CBot>(i, szName, Options.m_ucGame, Path));
    }
    return Bots;
}

/// Waits on every bot's socket at most that long; marks the bots with something to read.
void WaitForTraffic(const tBots& Bots, int iTimeoutMs, std::vector<char>* pReady = nullptr)
{
    std::vector<pollfd> Fds(Bots.size());
    for (size_t i = 0; i < Bots.size(); ++i)
        Fds[i] = pollfd{Bots[i]->GetSocket(), POLLIN, 0}; // a negative descriptor is skipped
    int iReady = poll(Fds.data(), Fds.size(), iTimeoutMs);
    if (pReady == nullptr)
        return;
    pReady->assign(Bots.size(), 0);
    for (size_t i = 0; iReady > 0 && i < Bots.size(); ++i)
        (*pReady)[i] = (Fds[i].revents & POLLIN) != 0;
}

void ServiceAll(const tBots& Bots)
{
    for (CBot* pBot : Bots)
        pBot->Service();
}

size_t CountIn(const tBots& Bots, CBot::eState eState)
{
    size_t uiCount = 0;
    for (const CBot* pBot : Bots)
        uiCount += pBot->GetState() == eState;
    return uiCount;
}

/// Runs the handshake of every bot at once until all joined (and spawned), failed, or time ran out.
void Join(const tBots& Bots, const tOptions& Options)
{
    const uint64_t uiDeadline = NowMicroseconds() + Options.m_uiJoinTimeoutMs * 1000ull;
    const CBot::eState eGoal = Options.m_bSpawn ? CBot::STATE_SYNCING : CBot::STATE_JOINED;
    while (NowMicroseconds() < uiDeadline)
    {
        ServiceAll(Bots);
        if (CountIn(Bots, eGoal) + CountIn(Bots, CBot::STATE_FAILED) == Bots.size())
            break;
        WaitForTraffic(Bots, 5);
    }
    if (!Options.m_bSpawn)
    {
        for (CBot* pBot : Bots)
        {
            if (pBot->GetState() == CBot::STATE_JOINED)
                pBot->AssumeElement(OWN_ELEMENT_BASE + static_cast<int32_t>(pBot->m_uiNumber));
        }
    }
}

/// Every bot sends its sync once per interval, the bots spread evenly over it.
void Run(const tBots& Bots, const tOptions& Options, uint64_t uiStart)
{
    const uint64_t uiInterval = Options.m_uiIntervalMs * 1000ull;
    const uint64_t uiEnd = uiStart + static_cast<uint64_t>(Options.m_dSeconds * 1e6);
    std::vector<uint64_t> NextSend(Bots.size());
    for (size_t i = 0; i < Bots.size(); ++i)
        NextSend[i] = uiStart + uiInterval * Bots[i]->m_uiNumber / Options.m_uiBots;
    // Servicing a bot costs a system call or more: between the rounds that keep every connection's
    // timers going, only the bots with something to read are serviced.
    constexpr uint64_t ROUND_US = 10000;
    uint64_t uiNextRound = uiStart;
    std::vector<char> Ready(Bots.size(), 0);
    for (uint64_t uiNow = uiStart; uiNow < uiEnd; uiNow = NowMicroseconds())
    {
        uint64_t uiNext = std::min(uiEnd, uiNextRound);
        for (size_t i = 0; i < Bots.size(); ++i)
        {
            if (NextSend[i] <= uiNow)
            {
                Bots[i]->SendSync(uiNow, static_cast<double>(uiNow - uiStart) / 1e6);
                // A late bot keeps its cadence rather than bursting to catch up.
                NextSend[i] = std::max(NextSend[i] + uiInterval, uiNow + 1);
            }
            uiNext = std::min(uiNext, NextSend[i]);
        }
        const bool bRound = uiNow >= uiNextRound;
        if (bRound)
            uiNextRound = uiNow + ROUND_US;
        for (size_t i = 0; i < Bots.size(); ++i)
        {
            if (bRound || Ready[i])
                Bots[i]->Service();
        }
        uint64_t uiAfter = NowMicroseconds();
        int iWaitMs = uiNext > uiAfter ? static_cast<int>((uiNext - uiAfter + 999) / 1000) : 0;
        WaitForTraffic(Bots, iWaitMs, &Ready);
    }
}

const char* StateName(CBot::eState eState)
{
    static const char* s_aszNames[] = {"connecting", "admitting", "readying", "joined", "syncing", "failed"};
    return s_aszNames[eState];
}

void Report(const tBots& Bots, const tOptions& Options)
{
    CDurationHistogram All(LATENCY_BUCKET_US, LATENCY_BUCKETS);
    uint64_t uiCreates = 0, uiDeletes = 0, uiRelayed = 0, uiSent = 0;
    if (Options.m_bPerBot)
        printf("%-12s %5s %-10s %8s %8s %10s %8s %8s %8s\n", "bot", "index", "state", "creates", "deletes", "relayed",
               "sent", "p50_ms", "p99_ms");
    for (const CBot* pBot : Bots)
    {
        All.Merge(pBot->m_Latency);
        uiCreates += pBot->m_uiCreates;
        uiDeletes += pBot->m_uiDeletes;
        uiRelayed += pBot->m_uiRelayed;
        uiSent += pBot->m_uiSent;
        if (Options.m_bPerBot)
            printf("%-12s %5d %-10s %8llu %8llu %10llu %8llu %8.1f %8.1f\n", pBot->m_strName.c_str(), pBot->m_iIndex,
                   StateName(pBot->GetState()), static_cast<unsigned long long>(pBot->m_uiCreates),
                   static_cast<unsigned long long>(pBot->m_uiDeletes),
                   static_cast<unsigned long long>(pBot->m_uiRelayed), static_cast<unsigned long long>(pBot->m_uiSent),
                   pBot->m_Latency.Percentile(0.5), pBot->m_Latency.Percentile(0.99));
    }
    size_t uiSpawned = 0;
    for (const CBot* pBot : Bots)
        uiSpawned += pBot->m_bSpawnedByServer;
    printf("TOTAL bots=%zu joined=%zu spawned=%zu syncing=%zu failed=%zu seconds=%g interval_ms=%u dimensions=%u "
           "creates=%llu "
           "deletes=%llu sent=%llu relayed=%llu relayed_per_s=%.0f stamped=%llu p50_ms=%.1f p99_ms=%.1f\n",
           Bots.size(), CountIn(Bots, CBot::STATE_JOINED) + CountIn(Bots, CBot::STATE_SYNCING), uiSpawned,
           CountIn(Bots, CBot::STATE_SYNCING), CountIn(Bots, CBot::STATE_FAILED), Options.m_dSeconds,
           Options.m_uiIntervalMs, Options.m_uiDimensions, static_cast<unsigned long long>(uiCreates),
           static_cast<unsigned long long>(uiDeletes), static_cast<unsigned long long>(uiSent),
           static_cast<unsigned long long>(uiRelayed),
           Options.m_dSeconds > 0 ? static_cast<double>(uiRelayed) / Options.m_dSeconds : 0.0,
           static_cast<unsigned long long>(All.GetCount()), All.Percentile(0.5), All.Percentile(0.99));
}

} // namespace

int main(int argc, char** argv)
{
    tOptions Options;
    if (!ParseOptions(argc, argv, Options))
    {
        Usage();
        return 2;
    }
    std::vector<std::unique_ptr<CBot>> Owned = MakeBots(Options);
    tBots Bots;
    for (auto& pBot : Owned)
        Bots.push_back(pBot.get());
    for (CBot* pBot : Bots)
        pBot->StartConnect(Options.m_strHost.c_str(), Options.m_usPort);
    Join(Bots, Options);
    size_t uiReady = CountIn(Bots, CBot::STATE_SYNCING);
    fprintf(stderr, "loadbots: %zu of %zu bots %s\n", uiReady, Bots.size(),
            Options.m_bSpawn ? "spawned" : "joined (syncing ids of their own)");
    if (uiReady == 0)
    {
        fprintf(stderr, "loadbots: no bot can sync%s\n",
                Options.m_bSpawn ? "; does the server spawn players? (try --no-spawn)" : "");
        Report(Bots, Options);
        return 1;
    }
    // Each thread walks its share of the bots; they all read the one steady clock.
    const uint64_t uiStart = NowMicroseconds();
    std::vector<std::thread> Threads;
    for (uint32_t t = 0; t < Options.m_uiThreads; ++t)
    {
        tBots Share;
        for (size_t i = t; i < Bots.size(); i += Options.m_uiThreads)
            Share.push_back(Bots[i]);
        Threads.emplace_back([Share, &Options, uiStart] { Run(Share, Options, uiStart); });
    }
    for (std::thread& Thread : Threads)
        Thread.join();
    // Count what is still on its way, then leave.
    for (int i = 0; i < 10; ++i)
    {
        WaitForTraffic(Bots, 10);
        ServiceAll(Bots);
    }
    Report(Bots, Options);
    // Each bot's connection tells the server it leaves as it goes.
    return 0;
}
