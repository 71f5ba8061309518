// Script values and native calls: encode and decode throughput of a typical
// element-data table, and one native call through the call state (argument
// checks and one result) against a bare C function call. Heap allocations per
// iteration are counted, since the call path is meant to need none.
#include "../Support/CountedAllocations.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
#include <vector>

using LumenBench::g_uiAllocations;

using namespace Lumen3D;

namespace
{

// What a spawned player vehicle typically carries as element data.
CArgumentMap* MakeElementData()
{
    // Ten entries: strings, a boolean, a float, a double, an integer, a long integer, a vector, a
    // nested array and a nested map. Encoding therefore walks every value kind used here.
    auto* pMap = new CArgumentMap(16);
    pMap->Set("owner", new CArgumentString("Tommy_Vercetti"));
    pMap->Set("team", new CArgumentString("Red"));
    pMap->Set("locked", new CArgumentBoolean(true));
    pMap->Set("fuel", new CArgumentFloat(73.5f));
    pMap->Set("mileage", new CArgumentDouble(18234.75));
    pMap->Set("plate", new CArgumentInteger(4242));
    pMap->Set("spawnedAt", new CArgumentLongInteger(1700000000123LL));
    pMap->Set("home", new CArgumentVector3D({-1023.5f, 412.25f, 11.0f}));
    auto* pColours = new CArgumentArray(4);
    // The colours become 0, 17, 34 and 51.
    for (int i = 0; i < 4; ++i)
        pColours->AddNumber(i * 17);
    pMap->Set("colours", pColours);
    auto* pTuning = new CArgumentMap(4);
    pTuning->Set("engine", new CArgumentInteger(3));
    pTuning->Set("nitro", new CArgumentBoolean(false));
    pTuning->Set("paintjob", new CArgumentString("flames"));
    pMap->Set("tuning", pTuning);
    return pMap;
}

void BM_EncodeElementData(benchmark::State& State)
{
    Strong<CArgumentMap> pData = Strong<CArgumentMap>::Adopt(MakeElementData());
    auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    size_t uiSize = 0;
    // The size is measured once, outside the timed loop. It feeds both the bytes-processed rate
    // and the "bytes" counter.
    pData->GetSize(uiSize);
    for (auto _ : State)
    {
        // Rewinding each iteration makes every encode overwrite the same bytes, so the stream does
        // not keep growing with the iteration count.
        pStream->Seek(0, SEEK_ORIGIN_SET);
        bool bOk = pData->Write(pStream.Get());
        benchmark::DoNotOptimize(bOk);
    }
    // For example, 1,000,000 iterations of a 200-byte map report 200 MB processed.
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * uiSize));
    State.counters["bytes"] = static_cast<double>(uiSize);
}
BENCHMARK(BM_EncodeElementData);

void BM_DecodeElementData(benchmark::State& State)
{
    Strong<CArgumentMap> pData = Strong<CArgumentMap>::Adopt(MakeElementData());
    auto pEncoded = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    pData->Write(pEncoded.Get());
    // The encoded bytes are copied out once, so each decode reads from a fixed memory stream that
    // is independent of the writer.
    std::vector<uint8_t> Bytes(pEncoded->GetData(), pEncoded->GetData() + pEncoded->GetSize());
    auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Bytes.data(), Bytes.size()));
    for (auto _ : State)
    {
        pStream->Seek(0, SEEK_ORIGIN_SET);
        // Each iteration decodes into a new, empty map, and releasing it at the end of the
        // iteration is part of the timed cost.
        Strong<CArgumentMap> pRead = Strong<CArgumentMap>::Adopt(new CArgumentMap());
        bool bOk = pRead->Read(pStream.Get());
        benchmark::DoNotOptimize(bOk);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes.size()));
}
BENCHMARK(BM_DecodeElementData);

// noinline keeps the addition from being folded into the loop, so the baseline includes a real
// call.
__attribute__((noinline)) int32_t BareAdd(int32_t a, int32_t b)
{
    return a + b;
}

void BM_BareFunctionCall(benchmark::State& State)
{
    int32_t a = 2, b = 40;
    for (auto _ : State)
    {
        // Hiding a from the optimizer keeps the call from being computed once, as if it had
        // constant inputs.
        benchmark::DoNotOptimize(a);
        int32_t iResult = BareAdd(a, b);
        benchmark::DoNotOptimize(iResult);
    }
}
BENCHMARK(BM_BareFunctionCall);

// add (a, b): two integer checks and one result, the shape of most natives.
bool FunctionAdd(CNativeState* pState, int, void*)
{
    int32_t a, b;
    // When a check fails, false goes back with the error left in the state by CheckNumber.
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b))
        return false;
    // With the arguments used below, this returns 2 + 40 = 42.
    pState->m_RVal.AddNumber(a + b);
    return true;
}

// The binding's side of one call: convert the arguments, fill a state, call, read the result.
template <bool THISCALL> void NativeCall(benchmark::State& State)
{
    // THISCALL chooses whether the call state carries a this object. The arguments and state are
    // rebuilt in every iteration, so their cost counts per call.
    CScripting Scripting;
    ReflectedFunction* pFunction = Scripting.GetRoot()->RegisterFunction("add", "ii", FunctionAdd, nullptr);
    Strong<CBaseObject> pThis = Strong<CBaseObject>::Adopt(new CBaseObject());
    uint64_t uiAllocationsBefore = 0;
    int64_t iWarmup = 0;
    for (auto _ : State)
    {
        // The baseline is read at the start of the second iteration, so allocations made by the
        // first call are excluded. For example, 1001 iterations with 3000 allocations after the
        // baseline give 3000 / 1000 = 3 allocs/call.
        if (iWarmup++ == 1)
            uiAllocationsBefore = g_uiAllocations.load(std::memory_order_relaxed);
        CArgumentArray Arguments;
        Arguments.AddNumber(int32_t(2));
        Arguments.AddNumber(int32_t(40));
        CNativeState Call(&Scripting, nullptr, &Arguments, THISCALL ? pThis.Get() : nullptr);
        bool bOk = pFunction->Call(&Call, static_cast<int>(Arguments.GetCount()));
        int32_t iResult = 0;
        // The result is read only when the call succeeded and left a return argument; otherwise it
        // stays 0.
        if (bOk && Call.GetReturnArgument())
            Call.GetReturnArgument()->ToNumber(iResult);
        benchmark::DoNotOptimize(iResult);
    }
    uint64_t uiAllocations = g_uiAllocations.load(std::memory_order_relaxed) - uiAllocationsBefore;
    // With one iteration or none, no call was measured and the counter is 0.
    State.counters["allocs/call"] =
        State.iterations() > 1 ? static_cast<double>(uiAllocations) / static_cast<double>(State.iterations() - 1) : 0;
}

void BM_NativeCall(benchmark::State& State)
{
    NativeCall<false>(State);
}
BENCHMARK(BM_NativeCall);

void BM_NativeMethodCall(benchmark::State& State)
{
    NativeCall<true>(State);
}
BENCHMARK(BM_NativeMethodCall);

} // namespace

BENCHMARK_MAIN();
