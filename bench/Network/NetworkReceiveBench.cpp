/*
 * Receive path of the game port on one core: packets per second that the
 * server takes off the socket and hands to its packet handler, beside a bare
 * ENet host with the same settings doing the same work (read the header,
 * count, free). A client on loopback queues a batch between timed sections;
 * only the server's draining is timed. The run ends with the ratio of the
 * two rates per packet size.
 */
#include "Engine/Streams/BinaryWriter.h"
#include "Network/ENetServer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <enet/enet.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Lumen3D;

namespace
{

constexpr int BATCH = 256;
constexpr uint32_t PACKET_ID = 4;
// Guards the drain loops against a batch that never completes (lost datagrams).
constexpr int MAX_IDLE_PASSES = 10000;

size_t ENET_CALLBACK NoCompress(void*, const ENetBuffer*, size_t, size_t, enet_uint8*, size_t)
{
    return 0;
}

/// The client every benchmark sends from: ENet with the range coder like a game
/// client, optionally sending plain; unreliable packets on channel 0.
class CSender
{
public:
    bool Connect(uint16_t usPort, bool bCompress, const std::function<void()>& ServiceServer)
    {
        m_pHost = enet_host_create(nullptr, 1, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
        if (!m_pHost || enet_host_compress_with_range_coder(m_pHost) != 0)
            return false;
        if (!bCompress)
            m_pHost->compressor.compress = &NoCompress;
        ENetAddress Address;
        enet_address_set_host_ip(&Address, "127.0.0.1");
        Address.port = usPort;
        m_pPeer = enet_host_connect(m_pHost, &Address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
        for (int i = 0; i < 5000 && m_pPeer->state != ENET_PEER_STATE_CONNECTED; ++i)
        {
            ENetEvent Event;
            enet_host_service(m_pHost, &Event, 1);
            ServiceServer();
        }
        return m_pPeer->state == ENET_PEER_STATE_CONNECTED;
    }

    ~CSender()
    {
        if (m_pHost)
            enet_host_destroy(m_pHost);
    }

    /// Queues a batch of packets of the given total size and puts them on the wire.
    void SendBatch(size_t uiPacketSize)
    {
        Packet Body(PACKET_ID);
        std::vector<uint8_t> Fill(uiPacketSize > PACKET_HEADER_SIZE ? uiPacketSize - PACKET_HEADER_SIZE : 0, 0x5A);
        CBinaryWriter(&Body).WriteBytes(Fill.data(), Fill.size());
        for (int i = 0; i < BATCH; ++i)
            enet_peer_send(m_pPeer, 0, enet_packet_create(Body.GetData(), Body.GetSize(), 0));
        enet_host_flush(m_pHost);
        // Answer the server's pings now and then so it never times the sender out.
        ENetEvent Event;
        while (enet_host_service(m_pHost, &Event, 0) > 0)
        {
            if (Event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(Event.packet);
        }
    }

private:
    ENetHost* m_pHost = nullptr;
    ENetPeer* m_pPeer = nullptr;
};

/// The handler behind our layers: what every real handler does first.
class CCountingHandler : public CPacketHandlerBase
{
public:
    void ProcessPacket(tPeerHandle, uint32_t uiId, Stream*) override { m_uiCount += uiId == PACKET_ID; }
    uint64_t m_uiCount = 0;
};

void BM_LumenReceive(benchmark::State& State)
{
    const size_t uiPacketSize = static_cast<size_t>(State.range(0));
    const bool bCompress = State.range(1) != 0;
    CCountingHandler Handler;
    CENetServer Server(&Handler);
    if (!Server.Initialise(0, "127.0.0.1", false))
    {
        State.SkipWithError("cannot bind");
        return;
    }
    CSender Sender;
    if (!Sender.Connect(Server.GetPort(), bCompress, [&] { Server.Update(); }))
    {
        State.SkipWithError("cannot connect");
        return;
    }
    uint64_t uiLost = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        uint64_t uiTarget = Handler.m_uiCount + BATCH;
        Sender.SendBatch(uiPacketSize);
        State.ResumeTiming();
        int iIdle = 0;
        while (Handler.m_uiCount < uiTarget && iIdle < MAX_IDLE_PASSES)
        {
            uint64_t uiBefore = Handler.m_uiCount;
            Server.Update();
            iIdle = Handler.m_uiCount == uiBefore ? iIdle + 1 : 0;
        }
        if (Handler.m_uiCount < uiTarget)
        {
            uiLost += uiTarget - Handler.m_uiCount;
            Handler.m_uiCount = uiTarget;
        }
    }
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * BATCH - static_cast<int64_t>(uiLost));
    State.counters["lost"] = static_cast<double>(uiLost);
}

void BM_BareENetReceive(benchmark::State& State)
{
    const size_t uiPacketSize = static_cast<size_t>(State.range(0));
    const bool bCompress = State.range(1) != 0;
    ENetAddress Address;
    enet_address_set_host_ip(&Address, "127.0.0.1");
    Address.port = 0;
    // The same host settings as the game port, so only our layers differ.
    ENetHost* pHost =
        enet_host_create(&Address, ENET_PROTOCOL_MAXIMUM_PEER_ID, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
    if (!pHost)
    {
        State.SkipWithError("cannot bind");
        return;
    }
    std::unique_ptr<ENetHost, void (*)(ENetHost*)> HostGuard(pHost, enet_host_destroy);
    pHost->mtu = 1392;
    for (size_t i = 0; i < pHost->peerCount; ++i)
        pHost->peers[i].mtu = 1392;
    enet_host_compress_with_range_coder(pHost);
    ENetAddress Bound;
    enet_socket_get_address(pHost->socket, &Bound);

    uint64_t uiCount = 0;
    auto Service = [&]
    {
        ENetEvent Event;
        for (;;)
        {
            int iResult = enet_host_check_events(pHost, &Event);
            if (iResult == 0)
                iResult = enet_host_service(pHost, &Event, 0);
            if (iResult <= 0)
                break;
            if (Event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            uint32_t uiMagic = 0, uiId = 0;
            if (Event.packet->dataLength >= PACKET_HEADER_SIZE)
            {
                memcpy(&uiMagic, Event.packet->data, 4);
                memcpy(&uiId, Event.packet->data + 4, 4);
            }
            uiCount += uiMagic == PACKET_MAGIC && uiId == PACKET_ID;
            enet_packet_destroy(Event.packet);
        }
    };
    CSender Sender;
    if (!Sender.Connect(Bound.port, bCompress, Service))
    {
        State.SkipWithError("cannot connect");
        return;
    }
    uint64_t uiLost = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        uint64_t uiTarget = uiCount + BATCH;
        Sender.SendBatch(uiPacketSize);
        State.ResumeTiming();
        int iIdle = 0;
        while (uiCount < uiTarget && iIdle < MAX_IDLE_PASSES)
        {
            uint64_t uiBefore = uiCount;
            Service();
            iIdle = uiCount == uiBefore ? iIdle + 1 : 0;
        }
        if (uiCount < uiTarget)
        {
            uiLost += uiTarget - uiCount;
            uiCount = uiTarget;
        }
    }
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * BATCH - static_cast<int64_t>(uiLost));
    State.counters["lost"] = static_cast<double>(uiLost);
}

// Arguments: packet size in bytes (header included), whether the client range-codes.
BENCHMARK(BM_BareENetReceive)
    ->ArgsProduct({{16, 64, 512}, {0, 1}})
    ->ArgNames({"size", "compressed"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LumenReceive)
    ->ArgsProduct({{16, 64, 512}, {0, 1}})
    ->ArgNames({"size", "compressed"})
    ->Unit(benchmark::kMicrosecond);

/// Prints as usual and keeps each run's rate, keyed by packet size, for the ratio.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& Result : Runs)
        {
            auto it = Result.counters.find("items_per_second");
            if (it == Result.counters.end())
                continue;
            // With repetitions the median stands for the run; otherwise the single run does.
            bool bMedian = Result.run_type == Run::RT_Aggregate && Result.aggregate_name == "median";
            if (!bMedian && Result.run_type != Run::RT_Iteration)
                continue;
            std::string strName = Result.run_name.str();
            size_t uiSlash = strName.find('/');
            std::string strFamily = strName.substr(0, uiSlash);
            std::string strArg = uiSlash == std::string::npos ? "" : strName.substr(uiSlash + 1);
            if (!m_Rates.count(strArg))
                m_Order.push_back(strArg);
            m_Rates[strArg][strFamily] = it->second.value;
        }
    }

    void PrintRatios() const
    {
        printf("\nReceive-path cost of our layers (bare ENet rate / our rate; goal <= 1.5):\n");
        for (const std::string& strArg : m_Order)
        {
            const auto& Families = m_Rates.at(strArg);
            auto Bare = Families.find("BM_BareENetReceive");
            auto Ours = Families.find("BM_LumenReceive");
            if (Bare == Families.end() || Ours == Families.end() || Ours->second <= 0)
                continue;
            printf("  %-24s bare %9.0f/s, ours %9.0f/s, ratio %.2f\n", strArg.c_str(), Bare->second, Ours->second,
                   Bare->second / Ours->second);
        }
    }

private:
    std::vector<std::string> m_Order;
    std::map<std::string, std::map<std::string, double>> m_Rates;
};

} // namespace

int main(int iArgCount, char** ppArgs)
{
    enet_initialize();
    benchmark::Initialize(&iArgCount, ppArgs);
    CRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    Reporter.PrintRatios();
    benchmark::Shutdown();
    enet_deinitialize();
    return 0;
}
