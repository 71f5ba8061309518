// The streaming pass at a fixed 127 clients for a growing number of elements
// spread over the map in 4 dimensions. Clients walk between passes, so every
// pass creates and deletes some elements. With the spatial grid the time should
// follow the elements near the clients, not clients x elements: over the same
// map it grows with the density, and with the map grown alongside the elements
// (the same density) it should stay about flat.
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/ENetServer.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

using namespace Lumen3D;

namespace
{

constexpr int32_t CLIENTS = 127;
constexpr int32_t DIMENSIONS = 4;
// Roughly the extent of the largest map.
constexpr int64_t MAP_HALF_SIZE = 3000;

class CBenchElement : public CNetObject
{
public:
    explicit CBenchElement(CNetObjectMgr* pManager, int32_t iType) : CNetObject(pManager)
    {
        m_iType = iType;
        m_fStreamInDistance = 100.0f;
        m_fStreamOutDistance = 200.0f;
        SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
    }
    bool SetPosition(const CVector3D& vecPosition) override
    {
        m_vecPosition = vecPosition;
        return true;
    }
    bool GetPosition(CVector3D& vecPosition) override
    {
        vecPosition = m_vecPosition;
        return true;
    }
    bool WriteSyncPacket(Stream* pStream) override { return CBinaryWriter(pStream).Write(m_vecPosition); }

    CVector3D m_vecPosition;
};

class CNoHandler : public CPacketHandlerBase
{
public:
    void ProcessPacket(tPeerHandle, uint32_t, Stream*) override {}
};

void BM_StreamingPass(benchmark::State& State)
{
    CNoHandler Handler;
    CENetServer Server(&Handler);
    if (!Server.Initialise(0, "127.0.0.1", false))
    {
        State.SkipWithError("no ENet server");
        return;
    }
    CNetMachines Machines;
    auto pManager = std::make_unique<CNetObjectMgr>(nullptr, true);
    pManager->SetNetServer(&Server);
    pManager->SetMachines(&Machines);

    std::mt19937 Random(42);
    const float fHalfSize = static_cast<float>(State.range(1));
    std::uniform_real_distribution<float> Coordinate(-fHalfSize, fHalfSize);
    std::uniform_int_distribution<int32_t> Dimension(0, DIMENSIONS - 1);
    std::vector<Strong<CBenchElement>> Players;
    for (int32_t i = 0; i < CLIENTS; ++i)
    {
        Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine(pManager.get()));
        pMachine->m_iIndex = i;
        pMachine->m_bJoined = true;
        Machines.Set(i, pMachine.Get());
        Strong<CBenchElement> pPlayer = Strong<CBenchElement>::Adopt(new CBenchElement(pManager.get(), ELEMENT_PLAYER));
        pPlayer->SetPosition({Coordinate(Random), Coordinate(Random), 0});
        pPlayer->SetDimension(Dimension(Random));
        pManager->RegisterNetObject(pPlayer.Get());
        pMachine->SetPlayer(pPlayer.Get());
        Players.push_back(pPlayer);
    }
    int64_t iElements = State.range(0) - CLIENTS;
    for (int64_t i = 0; i < iElements; ++i)
    {
        Strong<CBenchElement> pElement =
            Strong<CBenchElement>::Adopt(new CBenchElement(pManager.get(), ELEMENT_VEHICLE));
        pElement->SetPosition({Coordinate(Random), Coordinate(Random), 0});
        pElement->SetDimension(Dimension(Random));
        if (!pManager->RegisterNetObject(pElement.Get()))
        {
            State.SkipWithError("registry full");
            return;
        }
    }
    pManager->ProcessStreaming();

    std::uniform_real_distribution<float> Step(-40.0f, 40.0f);
    for (auto _ : State)
    {
        State.PauseTiming();
        for (Strong<CBenchElement>& pPlayer : Players)
            pPlayer->m_vecPosition = pPlayer->m_vecPosition + CVector3D{Step(Random), Step(Random), 0};
        State.ResumeTiming();
        pManager->ProcessStreaming();
    }
    State.counters["elements"] = static_cast<double>(pManager->GetObjectCount());
    State.counters["map_m"] = 2.0 * fHalfSize;
    pManager->DestroyAllObjects();
    Machines.ReleaseAll();
}

} // namespace

// The registry holds at most 16,384 elements, so the largest size is the registry full (its own limit).
// First the map of the largest game with ever more elements on it, then maps grown with the elements.
BENCHMARK(BM_StreamingPass)
    ->Args({1024, MAP_HALF_SIZE})
    ->Args({4096, MAP_HALF_SIZE})
    ->Args({16384, MAP_HALF_SIZE})
    ->Args({1024, MAP_HALF_SIZE / 4})
    ->Args({4096, MAP_HALF_SIZE / 2})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
