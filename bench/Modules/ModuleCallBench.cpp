// A module function called from Lua against the same function registered
// natively: add(a, b), once through the module boundary (the plug-in call
// adaptor, the native-state adapter, the checks and the return through it) and
// once as an engine native. Each benchmark iteration runs a Lua loop of
// CALLS_PER_RUN calls; the difference of the "per call" counters is what the
// adapter layer costs per call.
#include "../LuaScripting/LuaLoopHost.h"
#include "Engine/Modules/ModuleLoader.h"

#include <memory>

using namespace Lumen3D;
using namespace LumenBench;

namespace
{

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
        m_Scripting.GetRoot()->AddNamespace("native")->RegisterFunction("add", "ii", FunctionAdd, nullptr);
        m_bLoaded = m_Modules.Load(BENCH_MODULE);
        m_pLoops = std::make_unique<CLuaLoopHost>(&m_Scripting);
        m_pLoops->Run(BENCH_SCRIPT);
    }

    ~CBenchHost()
    {
        m_pLoops.reset();
        m_Modules.UnloadAll();
    }

    CFunction* GetLoop(const char* szName) const { return m_bLoaded ? m_pLoops->GetLoop(szName) : nullptr; }

private:
    CScripting m_Scripting;
    CModuleLoader m_Modules{&m_Scripting};
    bool m_bLoaded = false;
    std::unique_ptr<CLuaLoopHost> m_pLoops;
};

CBenchHost& Host()
{
    static CBenchHost s_Host;
    return s_Host;
}

void RunLoop(benchmark::State& State, const char* szLoop)
{
    LumenBench::RunLoop(State, Host().GetLoop(szLoop));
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
