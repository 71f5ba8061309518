// A module function called from Lua against the same function registered
// natively: add(a, b), once through the module boundary (the plug-in call
// adaptor, the native-state adapter, the checks and the return through it) and
// once as an engine native. Each benchmark iteration runs a Lua loop of
// CALLS_PER_RUN calls; the difference of the "per call" counters is what the
// adapter layer costs per call.
#include "Engine/Modules/ModuleLoader.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/MemoryStream.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace Lumen3D;

namespace
{

constexpr int CALLS_PER_RUN = 1000;

constexpr const char* BENCH_SCRIPT = R"(
    local loops = {}
    loops.module = function(n)
        local f = benchmodule.add
        for i = 1, n do f(i, 1) end
    end
    loops.native = function(n)
        local f = native.add
        for i = 1, n do f(i, 1) end
    end
    for name, loop in pairs(loops) do bench.keep(name, loop) end
)";

bool FunctionAdd(CNativeState* pState, int, void*)
{
    int32_t a = 0, b = 0;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b))
        return false;
    pState->m_RVal.AddNumber(a + b);
    return true;
}

class CBenchHost
{
public:
    CBenchHost()
    {
        m_Scripting.GetRoot()->AddNamespace("bench")->RegisterFunction("keep", "sc", FunctionKeep, this);
        m_Scripting.GetRoot()->AddNamespace("native")->RegisterFunction("add", "ii", FunctionAdd, nullptr);
        m_bLoaded = m_Modules.Load(BENCH_MODULE);
        m_pBinding = std::make_unique<CLuaScripting>(&m_Scripting);
        m_pBinding->DefineClasses();
        m_pEnvironment = Strong<CLuaScriptEnvironment>::Adopt(
            static_cast<CLuaScriptEnvironment*>(m_pBinding->CreateEnvironment("bench")));
        auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(BENCH_SCRIPT, strlen(BENCH_SCRIPT)));
        m_pEnvironment->DoFile(pStream.Get(), "bench.lua");
    }

    ~CBenchHost()
    {
        m_Loops.clear();
        m_pEnvironment = nullptr;
        m_pBinding.reset();
        m_Modules.UnloadAll();
    }

    bool IsLoaded() const { return m_bLoaded; }
    CFunction* GetLoop(const char* szName) const
    {
        auto it = m_Loops.find(szName);
        return it == m_Loops.end() ? nullptr : it->second.Get();
    }

private:
    static bool FunctionKeep(CNativeState* pState, int, void* pUserData)
    {
        const char* szName;
        if (!pState->CheckString(0, szName))
            return false;
        CFunction* pFunction = pState->CheckFunction(1);
        if (pFunction == nullptr)
            return false;
        static_cast<CBenchHost*>(pUserData)->m_Loops[szName] = pFunction;
        return true;
    }

    CScripting m_Scripting;
    CModuleLoader m_Modules{&m_Scripting};
    bool m_bLoaded = false;
    std::unique_ptr<CLuaScripting> m_pBinding;
    Strong<CLuaScriptEnvironment> m_pEnvironment;
    std::map<std::string, Strong<CFunction>> m_Loops;
};

CBenchHost& Host()
{
    static CBenchHost s_Host;
    return s_Host;
}

void RunLoop(benchmark::State& State, const char* szLoop)
{
    CFunction* pLoop = Host().GetLoop(szLoop);
    if (!Host().IsLoaded() || pLoop == nullptr)
    {
        State.SkipWithError("module or loop not found");
        return;
    }
    CArgumentArray Arguments;
    Arguments.AddNumber(int32_t(CALLS_PER_RUN));
    pLoop->Call(Arguments, nullptr);
    for (auto _ : State)
    {
        bool bOk = pLoop->Call(Arguments, nullptr);
        benchmark::DoNotOptimize(bOk);
    }
    double dCalls = static_cast<double>(State.iterations()) * CALLS_PER_RUN;
    State.counters["per call"] = benchmark::Counter(dCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ModuleAdd(benchmark::State& State)
{
    RunLoop(State, "module");
}
BENCHMARK(BM_ModuleAdd);

void BM_NativeAdd(benchmark::State& State)
{
    RunLoop(State, "native");
}
BENCHMARK(BM_NativeAdd);

} // namespace
BENCHMARK_MAIN();
