// Native calls from JavaScript through the binding against bare JSNatives
// doing the same work: toColour(r, g, b, a), and a Vec3's length property and
// dotProduct method. Each benchmark iteration runs a script loop of
// CALLS_PER_RUN calls, so the time per call is what the "per call" counter
// shows. Beside them, an event raised through the server's event system into 10
// JavaScript handlers, and into 10 Lua handlers.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ScriptLibrary.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/MemoryStream.h"
#include "JSScripting/JSScripting.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/ResourceMgr.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <js/Conversions.h>
#include <js/Object.h>
#include <jsapi.h>
#include <map>
#include <memory>
#include <string>

using namespace Lumen3D;

namespace
{

// Calls made by each script loop run. RunLoop divides the timing by this to report time per call.
constexpr int CALLS_PER_RUN = 1000;
constexpr int HANDLERS = 10;

// The loops, one per benchmark; each takes the number of calls to make.
constexpr const char* BENCH_SCRIPT = R"(
    bench.installBare();
    const loops = {
        toColour(n) { const f = toColour; for (let i = 0; i < n; ++i) f(1, 2, 3, 4); },
        toColourBare(n) { const f = toColourBare; for (let i = 0; i < n; ++i) f(1, 2, 3, 4); },
        length(n) { const v = new Vec3(1, 2, 3); for (let i = 0; i < n; ++i) v.length; },
        lengthBare(n) { const v = new Vec3Bare(1, 2, 3); for (let i = 0; i < n; ++i) v.length; },
        dotProduct(n) { const v = new Vec3(1, 2, 3), w = new Vec3(4, 5, 6); for (let i = 0; i < n; ++i) v.dotProduct(w); },
        dotProductBare(n) {
            const v = new Vec3Bare(1, 2, 3), w = new Vec3Bare(4, 5, 6);
            for (let i = 0; i < n; ++i) v.dotProduct(w);
        },
        emptyLoop(n) { for (let i = 0; i < n; ++i) {} },
    };
    for (const name in loops) bench.keep(name, loops[name]);
    let heard = 0;
    for (let i = 0; i < 10; ++i) addEventHandler("OnBenchJS", (event, value) => { heard += value; });
)";

// Ten Lua handlers, each adding the event's value to a local, to mirror the ten JavaScript
// handlers in BENCH_SCRIPT.
constexpr const char* LUA_HANDLERS = R"(
    local heard = 0
    for i = 1, 10 do addEventHandler("OnBenchLua", function(event, value) heard = heard + value end) end
)";

// toColour as a hand-written binding would do it.
bool ToColourBare(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    // Alpha defaults to 255 when the fourth argument is absent.
    int32_t r, g, b, a = 255;
    if (!JS::ToInt32(cx, Args.get(0), &r) || !JS::ToInt32(cx, Args.get(1), &g) || !JS::ToInt32(cx, Args.get(2), &b) ||
        (Args.length() >= 4 && !JS::ToInt32(cx, Args[3], &a)))
        return false;
    // Each component is masked to 8 bits and packed as alpha, red, green, blue. For example, (1,
    // 2, 3, 4) gives 0x04010203. Because the result is returned as an int32, an alpha of 128 or
    // more comes out negative.
    uint32_t uiColour =
        (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
    Args.rval().setInt32(static_cast<int32_t>(uiColour));
    return true;
}

// The three reserved slots hold x, y and z as doubles. No class operations are given.
const JSClass g_BareVec3Class = {"Vec3Bare", JSCLASS_HAS_RESERVED_SLOTS(3), nullptr, nullptr, nullptr, nullptr};

// Anything that is not a Vec3Bare object raises a JavaScript error and returns false. The slots
// are read as doubles because NewBareVec3 stores only DoubleValue.
bool BareComponents(JSContext* cx, JS::HandleValue Value, double (&dOut)[3])
{
    if (!Value.isObject() || JS::GetClass(&Value.toObject()) != &g_BareVec3Class)
        return JS_ReportErrorASCII(cx, "Vec3Bare expected"), false;
    for (size_t i = 0; i < 3; ++i)
        dOut[i] = JS::GetReservedSlot(&Value.toObject(), i).toDouble();
    return true;
}

bool NewBareVec3(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    // JS_NewObjectForConstructor takes the prototype from the constructor call, so instances get
    // the length getter and the dotProduct method.
    JS::RootedObject Object(cx, JS_NewObjectForConstructor(cx, &g_BareVec3Class, Args));
    if (!Object)
        return false;
    // A missing argument is undefined, and ToNumber turns it into NaN, so new Vec3Bare() holds
    // three NaNs.
    for (unsigned i = 0; i < 3; ++i)
    {
        double d = 0;
        if (!JS::ToNumber(cx, Args.get(i), &d))
            return false;
        JS::SetReservedSlot(Object, i, JS::DoubleValue(d));
    }
    Args.rval().setObject(*Object);
    return true;
}

bool BareLength(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    double v[3];
    if (!BareComponents(cx, Args.thisv(), v))
        return false;
    // For (1, 2, 3), the length is sqrt(14), about 3.742.
    Args.rval().setDouble(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    return true;
}

bool BareDotProduct(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    double v[3], w[3];
    if (!BareComponents(cx, Args.thisv(), v) || !BareComponents(cx, Args.get(0), w))
        return false;
    // (1, 2, 3) · (4, 5, 6) = 4 + 10 + 18 = 32.
    Args.rval().setDouble(v[0] * w[0] + v[1] * w[1] + v[2] * w[2]);
    return true;
}

// Both spec arrays end with their terminator entries: dotProduct declares one argument, and length
// is a getter only.
const JSFunctionSpec g_BareMethods[] = {JS_FN("dotProduct", BareDotProduct, 1, 0), JS_FS_END};
const JSPropertySpec g_BareProperties[] = {JS_PSG("length", BareLength, 0), JS_PS_END};

class CBenchHost
{
public:
    // The event types and the bench namespace are registered before the engines are made, so
    // scripts can use them. Running BENCH_SCRIPT calls installBare and keep, filling m_Loops, and
    // adds the ten JavaScript handlers.
    CBenchHost()
    {
        CScripting* pScripting = m_Manager.GetScripting();
        m_Manager.GetEventHandlers()->CreateEventType("OnBenchJS", "benchmark", 1, false);
        m_Manager.GetEventHandlers()->CreateEventType("OnBenchLua", "benchmark", 1, false);
        ReflectedNamespace* pBench = pScripting->GetRoot()->AddNamespace("bench");
        pBench->RegisterFunction("keep", "sc", FunctionKeep, this);
        pBench->RegisterFunction("installBare", "", FunctionInstallBare, this);
        m_pJS = std::make_unique<CJSScripting>(pScripting);
        m_pLua = std::make_unique<CLuaScripting>(pScripting);
        m_pJS->DefineClasses();
        m_pLua->DefineClasses();
        m_pEnvironment = Strong<CScriptEnvironment>::Adopt(m_pJS->CreateEnvironment("bench"));
        Run(m_pEnvironment.Get(), BENCH_SCRIPT, "bench.js");
        m_pLuaEnvironment = Strong<CScriptEnvironment>::Adopt(m_pLua->CreateEnvironment("bench"));
        Run(m_pLuaEnvironment.Get(), LUA_HANDLERS, "bench.lua");
    }

    // The kept loop functions are dropped and RemoveHandlers is called before the environments and
    // engines go, since those hold script functions of these engines.
    ~CBenchHost()
    {
        m_Loops.clear();
        m_Manager.GetEventHandlers()->RemoveHandlers(nullptr);
        m_pEnvironment = nullptr;
        m_pLuaEnvironment = nullptr;
        m_pJS.reset();
        m_pLua.reset();
    }

    // Returns null for a name the script never kept; RunLoop then skips the benchmark with an
    // error.
    CFunction* GetLoop(const char* szName) const
    {
        auto it = m_Loops.find(szName);
        return it == m_Loops.end() ? nullptr : it->second.Get();
    }
    CEventType* GetEvent(const char* szName) { return m_Manager.GetEventHandlers()->GetEventType(szName); }

private:
    // The source is wrapped in a memory stream and run under the given name in the environment.
    static void Run(CScriptEnvironment* pEnvironment, const char* szCode, const char* szName)
    {
        auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(szCode, strlen(szCode)));
        pEnvironment->DoFile(pStream.Get(), szName);
    }

    // keep(name, function) holds a strong reference to the function. A repeated name replaces the
    // earlier entry.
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

    // Called from the benchmark script: defines the bare natives on its global object.
    static bool FunctionInstallBare(CNativeState* pState, int, void* pUserData)
    {
        // The global is the JavaScript engine's current one, which is the global of the script
        // calling installBare.
        JSContext* cx = static_cast<CBenchHost*>(pUserData)->m_pJS->GetContext();
        JS::RootedObject Global(cx, JS::CurrentGlobalOrNull(cx));
        // toColourBare declares three arguments and the Vec3Bare constructor three. A failure
        // makes installBare raise a script error.
        if (!JS_DefineFunction(cx, Global, "toColourBare", ToColourBare, 3, 0) ||
            !JS_InitClass(cx, Global, nullptr, &g_BareVec3Class, NewBareVec3, 3, g_BareProperties, g_BareMethods,
                          nullptr, nullptr))
            return pState->Error("cannot install the bare natives");
        return true;
    }

    CResourceMgr m_Manager;
    std::unique_ptr<CJSScripting> m_pJS;
    std::unique_ptr<CLuaScripting> m_pLua;
    Strong<CScriptEnvironment> m_pEnvironment;
    Strong<CScriptEnvironment> m_pLuaEnvironment;
    std::map<std::string, Strong<CFunction>> m_Loops;
};

// The host is built on first use and shared by every benchmark, so the scripts run once.
CBenchHost& Host()
{
    static CBenchHost s_Host;
    return s_Host;
}

void RunLoop(benchmark::State& State, const char* szLoop)
{
    CFunction* pLoop = Host().GetLoop(szLoop);
    if (pLoop == nullptr)
    {
        State.SkipWithError("loop not found");
        return;
    }
    CArgumentArray Arguments;
    Arguments.AddNumber(int32_t(CALLS_PER_RUN));
    // The untimed first call lets the engine compile the loop before measurement.
    pLoop->Call(Arguments, nullptr); // warm up (the JIT compiles the loop)
    for (auto _ : State)
    {
        bool bOk = pLoop->Call(Arguments, nullptr);
        benchmark::DoNotOptimize(bOk);
    }
    double dCalls = static_cast<double>(State.iterations()) * CALLS_PER_RUN;
    // kIsRate with kInvert gives seconds per call. For example, 1000 iterations of 1000 calls in
    // 0.5 s report 0.5 / 1,000,000 = 5e-7 s.
    State.counters["per call"] = benchmark::Counter(dCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Defines a benchmark that runs the named script loop and registers it.
#define JS_LOOP_BENCHMARK(Name, Loop)                                                                                  \
    void Name(benchmark::State& State)                                                                                 \
    {                                                                                                                  \
        RunLoop(State, Loop);                                                                                          \
    }                                                                                                                  \
    BENCHMARK(Name)

// The empty loop measures loop overhead alone, as a base for the other loops.
JS_LOOP_BENCHMARK(BM_JSEmptyLoop, "emptyLoop");
JS_LOOP_BENCHMARK(BM_JSToColour, "toColour");
JS_LOOP_BENCHMARK(BM_JSToColourBare, "toColourBare");
JS_LOOP_BENCHMARK(BM_JSVec3Length, "length");
JS_LOOP_BENCHMARK(BM_JSVec3LengthBare, "lengthBare");
JS_LOOP_BENCHMARK(BM_JSVec3DotProduct, "dotProduct");
JS_LOOP_BENCHMARK(BM_JSVec3DotProductBare, "dotProductBare");

// One event into its 10 handlers, all JavaScript or all Lua.
void RunEvent(benchmark::State& State, const char* szEvent)
{
    CEventType* pEvent = Host().GetEvent(szEvent);
    CArgumentArray Arguments;
    // Every handler adds this 1 to its running total, so each trigger adds 10 in all.
    Arguments.AddNumber(int32_t(1));
    for (auto _ : State)
    {
        bool bOk = pEvent->Trigger(Arguments);
        benchmark::DoNotOptimize(bOk);
    }
}

void BM_EventInto10JSHandlers(benchmark::State& State)
{
    // Triggers the JavaScript event, whose ten handlers BENCH_SCRIPT added.
    RunEvent(State, "OnBenchJS");
}
BENCHMARK(BM_EventInto10JSHandlers);

void BM_EventInto10LuaHandlers(benchmark::State& State)
{
    // Triggers the Lua event, whose ten handlers LUA_HANDLERS added.
    RunEvent(State, "OnBenchLua");
}
BENCHMARK(BM_EventInto10LuaHandlers);

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
