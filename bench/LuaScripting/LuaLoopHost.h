// The harness of the benchmarks that time native calls from Lua: a script hands
// its loops over through bench.keep(name, loop), each loop taking the number of
// calls to make, and RunLoop times one loop, reporting the time per call (and,
// given a counter of the process's heap allocations, the allocations per call).
#pragma once

#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/MemoryStream.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace LumenBench
{

using namespace Lumen3D;

constexpr int CALLS_PER_RUN = 1000;

class CLuaLoopHost
{
public:
    /// Publishes the scripting system (with bench.keep added) into a new Lua binding and environment.
    explicit CLuaLoopHost(CScripting* pScripting)
    {
        pScripting->GetRoot()->AddNamespace("bench")->RegisterFunction("keep", "sc", FunctionKeep, this);
        m_pBinding = std::make_unique<CLuaScripting>(pScripting);
        m_pBinding->DefineClasses();
        m_pEnvironment = Strong<CLuaScriptEnvironment>::Adopt(
            static_cast<CLuaScriptEnvironment*>(m_pBinding->CreateEnvironment("bench")));
    }

    ~CLuaLoopHost()
    {
        m_Loops.clear();
        m_pEnvironment = nullptr;
        m_pBinding.reset();
    }

    /// Runs the script that keeps the loops.
    void Run(const char* szScript)
    {
        auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(szScript, strlen(szScript)));
        m_pEnvironment->DoFile(pStream.Get(), "bench.lua");
    }

    CFunction* GetLoop(const char* szName) const
    {
        auto it = m_Loops.find(szName);
        return it == m_Loops.end() ? nullptr : it->second.Get();
    }

    CLuaScripting* GetBinding() const { return m_pBinding.get(); }
    CLuaScriptEnvironment* GetEnvironment() const { return m_pEnvironment.Get(); }

private:
    static bool FunctionKeep(CNativeState* pState, int, void* pUserData)
    {
        const char* szName;
        if (!pState->CheckString(0, szName))
            return false;
        CFunction* pFunction = pState->CheckFunction(1);
        if (pFunction == nullptr)
            return false;
        static_cast<CLuaLoopHost*>(pUserData)->m_Loops[szName] = pFunction;
        return true;
    }

    std::unique_ptr<CLuaScripting> m_pBinding;
    Strong<CLuaScriptEnvironment> m_pEnvironment;
    std::map<std::string, Strong<CFunction>> m_Loops;
};

/// Times a loop of CALLS_PER_RUN calls per iteration; pAllocations, when given, counts heap allocations.
inline void RunLoop(benchmark::State& State, CFunction* pLoop, const std::atomic<uint64_t>* pAllocations = nullptr)
{
    if (pLoop == nullptr)
    {
        State.SkipWithError("loop not found");
        return;
    }
    CArgumentArray Arguments;
    Arguments.AddNumber(int32_t(CALLS_PER_RUN));
    pLoop->Call(Arguments, nullptr); // warm up (the argument cache, the Lua stack)
    const uint64_t uiAllocationsBefore = pAllocations ? pAllocations->load(std::memory_order_relaxed) : 0;
    for (auto _ : State)
    {
        bool bOk = pLoop->Call(Arguments, nullptr);
        benchmark::DoNotOptimize(bOk);
    }
    const double dCalls = static_cast<double>(State.iterations()) * CALLS_PER_RUN;
    State.counters["per call"] = benchmark::Counter(dCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (pAllocations)
    {
        const uint64_t uiAllocations = pAllocations->load(std::memory_order_relaxed) - uiAllocationsBefore;
        State.counters["allocs/call"] = dCalls > 0 ? static_cast<double>(uiAllocations) / dCalls : 0;
    }
}

} // namespace LumenBench
