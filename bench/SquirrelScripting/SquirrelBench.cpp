// Native calls from Squirrel through the binding against bare SQFUNCTIONs
// doing the same work: toColour(r, g, b, a), and a Vec3's length property and
// dotProduct method. Each benchmark iteration runs a Squirrel loop of
// CALLS_PER_RUN calls, so the time per call is what the "per call" counter
// shows; C++ heap allocations per call are counted too. Then one event
// triggered into 10 handlers, in Squirrel and, beside it, in Lua.
#include "../Support/CountedAllocations.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/MemoryStream.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"
#include "Scripting/ResourceMgr.h"
#include "SquirrelScripting/SquirrelScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <string>

using LumenBench::g_uiAllocations;

using namespace Lumen3D;

namespace
{

// Each benchmark iteration is one script call that loops this many native calls, so 50 µs per
// iteration reads as 50 ns per call.
constexpr int CALLS_PER_RUN = 1000;
// This must equal the handler count both scripts register, or RunEvent skips the benchmark.
constexpr int EVENT_HANDLERS = 10;

// The loops, one per benchmark; each takes the number of calls to make.
constexpr const char* BENCH_SCRIPT = R"(
    local loops = {
        toColour = function(n) {
            local f = toColour;
            for (local i = 0; i < n; i++) f(1, 2, 3, 4);
        },
        toColourBare = function(n) {
            local f = toColourBare;
            for (local i = 0; i < n; i++) f(1, 2, 3, 4);
        },
        length = function(n) {
            local v = Vec3(1, 2, 3);
            for (local i = 0; i < n; i++) { local l = v.length; }
        },
        lengthBare = function(n) {
            local v = Vec3Bare(1, 2, 3);
            for (local i = 0; i < n; i++) { local l = v.length; }
        },
        dotProduct = function(n) {
            local v = Vec3(1, 2, 3), w = Vec3(4, 5, 6);
            for (local i = 0; i < n; i++) v.dotProduct(w);
        },
        dotProductBare = function(n) {
            local v = Vec3Bare(1, 2, 3), w = Vec3Bare(4, 5, 6);
            for (local i = 0; i < n; i++) v.dotProduct(w);
        },
        emptyLoop = function(n) {
            for (local i = 0; i < n; i++) {}
        },
    };
    foreach (name, loop in loops) bench.keep(name, loop);
    addEvent("OnBenchSquirrel", 1);
    for (local i = 0; i < 10; i++) addEventHandler("OnBenchSquirrel", function(event, value) {});
)";

// A resource's script for the restart benchmark: tables, arrays, closures, instances, a thread, a cycle.
constexpr const char* RESTART_SCRIPT = R"(
    things <- [];
    for (local i = 0; i < 10; i++) things.append({position = Vec3(i, i, i), name = "thing" + i});
    counter <- function() { local n = 0; return function() { return ++n; } }();
    thread.create(function() { local x = 1; });
    things.append(things);
)";

// The Lua script registers its own event with the same ten empty handlers, so the two languages
// are timed on identical work.
constexpr const char* LUA_EVENT_SCRIPT = R"(
    addEvent("OnBenchLua", 1)
    for i = 1, 10 do addEventHandler("OnBenchLua", function(event, value) end) end
)";

// toColour as a hand-written binding would do it.
SQInteger ToColourBare(HSQUIRRELVM v)
{
    // Stack index 1 holds the receiver, so the arguments start at 2; alpha stays 255 when the call
    // passes only three of them.
    SQInteger r, g, b, a = 255;
    if (SQ_FAILED(sq_getinteger(v, 2, &r)) || SQ_FAILED(sq_getinteger(v, 3, &g)) ||
        SQ_FAILED(sq_getinteger(v, 4, &b)) || (sq_gettop(v) >= 5 && SQ_FAILED(sq_getinteger(v, 5, &a))))
        return sq_throwerror(v, "integer expected");
    // Each channel is masked to its low byte and packed as ARGB, so (1, 2, 3, 4) gives 0x04010203.
    uint32_t uiColour =
        (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
    // The colour is pushed as a signed 32-bit value, so any alpha of 128 or more reaches the
    // script as a negative integer.
    sq_pushinteger(v, static_cast<int32_t>(uiColour));
    // Returning 1 tells Squirrel that the top of the stack is the call's result.
    return 1;
}

// A class with its three floats in the instance, as a hand-written binding would have it.
int g_iBareTag;

// This yields the instance's user data as three floats, or null when the value at iIndex is not an
// instance carrying g_iBareTag.
float* BareVec3(HSQUIRRELVM v, SQInteger iIndex)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, iIndex, &p, &g_iBareTag, SQFalse)))
        return nullptr;
    return static_cast<float*>(p);
}

// Squirrel calls this with the new instance at index 1, so its reserved 12 bytes are filled from
// arguments 2 to 4. A component stays 0 when sq_getfloat fails, and returning 0 pushes no result.
SQInteger BareConstructor(HSQUIRRELVM v)
{
    float* pVector = BareVec3(v, 1);
    for (int i = 0; i < 3; ++i)
    {
        SQFloat f = 0;
        sq_getfloat(v, 2 + i, &f);
        pVector[i] = f;
    }
    return 0;
}

// Both the receiver and the argument must be Vec3Bare instances; anything else throws.
SQInteger BareDotProduct(HSQUIRRELVM v)
{
    const float* a = BareVec3(v, 1);
    const float* b = BareVec3(v, 2);
    if (a == nullptr || b == nullptr)
        return sq_throwerror(v, "Vec3Bare expected");
    sq_pushfloat(v, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    return 1;
}

// A native _get as the binding has one: a property computed on a miss.
SQInteger BareGet(HSQUIRRELVM v)
{
    const float* a = BareVec3(v, 1);
    const SQChar* szKey = nullptr;
    if (a == nullptr || SQ_FAILED(sq_getstring(v, 2, &szKey)) || strcmp(szKey, "length") != 0)
    {
        sq_pushnull(v);
        return sq_throwobject(v);
    }
    sq_pushfloat(v, std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]));
    return 1;
}

// This expects the class on top of the stack; after the key and closure are pushed it sits at -3,
// and sq_newslot pops both.
void AddMember(HSQUIRRELVM v, const char* szName, SQFUNCTION pfnFunction)
{
    sq_pushstring(v, szName, -1);
    sq_newclosure(v, pfnFunction, 0);
    sq_newslot(v, -3, SQFalse);
}

class CBenchHost
{
public:
    // bench.keep goes into the shared root namespace first; then both language bindings are built
    // over the same scripting object, and each gets a "bench" environment.
    CBenchHost()
    {
        CScripting* pScripting = m_Resources.GetScripting();
        pScripting->GetRoot()->AddNamespace("bench")->RegisterFunction("keep", "sc", FunctionKeep, this);
        m_pSquirrel = std::make_unique<CSqScripting>(pScripting);
        m_pLua = std::make_unique<CLuaScripting>(pScripting);
        m_pSquirrel->DefineClasses();
        m_pLua->DefineClasses();
        m_pEnvironment = Strong<CSqScriptEnvironment>::Adopt(
            static_cast<CSqScriptEnvironment*>(m_pSquirrel->CreateEnvironment("bench")));
        m_pLuaEnvironment = Strong<CScriptEnvironment>::Adopt(m_pLua->CreateEnvironment("bench"));

        // Each sq_newslot pops the key and value it is given and leaves the root table in place,
        // and the final sq_poptop restores the stack.
        HSQUIRRELVM v = m_pEnvironment->GetThread();
        sq_pushroottable(v);
        sq_pushstring(v, "toColourBare", -1);
        sq_newclosure(v, ToColourBare, 0);
        sq_newslot(v, -3, SQFalse);
        sq_pushstring(v, "Vec3Bare", -1);
        // The class gets no base class, and its type tag is the one BareVec3 checks. Its user-data
        // size reserves the three floats that BareConstructor writes.
        sq_newclass(v, SQFalse);
        sq_settypetag(v, -1, &g_iBareTag);
        sq_setclassudsize(v, -1, 3 * sizeof(float));
        AddMember(v, "constructor", BareConstructor);
        AddMember(v, "dotProduct", BareDotProduct);
        AddMember(v, "_get", BareGet);
        sq_newslot(v, -3, SQFalse);
        sq_poptop(v);

        // BENCH_SCRIPT fills m_Loops through bench.keep and registers OnBenchSquirrel and its
        // handlers, so GetLoop and GetEvent find nothing until it has run. It also needs
        // toColourBare and Vec3Bare bound just above.
        Run(m_pEnvironment.Get(), BENCH_SCRIPT, "bench.nut");
        Run(m_pLuaEnvironment.Get(), LUA_EVENT_SCRIPT, "bench.lua");
    }

    // Teardown runs in reverse order: kept functions and event handlers go first, then the
    // environments, then the language bindings.
    ~CBenchHost()
    {
        m_Loops.clear();
        m_Resources.GetEventHandlers()->RemoveHandlers(nullptr);
        m_pEnvironment = nullptr;
        m_pLuaEnvironment = nullptr;
        m_pSquirrel.reset();
        m_pLua.reset();
    }

    // This returns null for a name the script never kept. The map holds the strong reference, so
    // the pointer lives as long as the host does.
    CFunction* GetLoop(const char* szName) const
    {
        auto it = m_Loops.find(szName);
        return it == m_Loops.end() ? nullptr : it->second.Get();
    }
    CEventType* GetEvent(const char* szName) { return m_Resources.GetEventHandlers()->GetEventType(szName); }

    /// A resource's start and stop as the console's "restart" makes it: a new environment, its script, its
    /// end and a collection.
    void Restart()
    {
        // Each restart makes a fresh environment, runs the script in it and destroys it. The
        // collection that follows reclaims the things array, which holds itself, so a cycle like
        // it cannot pile up across restarts.
        Strong<CScriptEnvironment> pEnvironment =
            Strong<CScriptEnvironment>::Adopt(m_pSquirrel->CreateEnvironment("r"));
        Run(pEnvironment.Get(), RESTART_SCRIPT, "restart.nut");
        pEnvironment->Destroy();
        m_pSquirrel->CollectGarbage();
    }
    void CollectGarbage() { m_pSquirrel->CollectGarbage(); }

private:
    static void Run(CScriptEnvironment* pEnvironment, const char* szScript, const char* szName)
    {
        // The stream covers the script text up to strlen, without the terminator.
        auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(szScript, strlen(szScript)));
        pEnvironment->DoFile(pStream.Get(), szName);
    }

    // Argument 0 is the name and argument 1 the function; either check failing returns false.
    // Keeping a name twice replaces the earlier function and releases its reference.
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

    CResourceMgr m_Resources;
    std::unique_ptr<CSqScripting> m_pSquirrel;
    std::unique_ptr<CLuaScripting> m_pLua;
    Strong<CSqScriptEnvironment> m_pEnvironment;
    Strong<CScriptEnvironment> m_pLuaEnvironment;
    std::map<std::string, Strong<CFunction>> m_Loops;
};

// The host is a function-local static, so the VMs and scripts are built once, on the first
// benchmark that asks, and every benchmark shares them.
CBenchHost& Host()
{
    static CBenchHost s_Host;
    return s_Host;
}

void RunLoop(benchmark::State& State, const char* szLoop)
{
    // The names are the keys of the script's loops table, passed to bench.keep.
    CFunction* pLoop = Host().GetLoop(szLoop);
    if (pLoop == nullptr)
    {
        State.SkipWithError("loop not found");
        return;
    }
    CArgumentArray Arguments;
    Arguments.AddNumber(int32_t(CALLS_PER_RUN));
    pLoop->Call(Arguments, nullptr); // warm up (the argument cache, the Squirrel stack)
    // The counter is read after the warm-up, so one-time allocations stay out of allocs/call. It
    // counts every thread in the process.
    uint64_t uiAllocationsBefore = g_uiAllocations.load(std::memory_order_relaxed);
    for (auto _ : State)
    {
        bool bOk = pLoop->Call(Arguments, nullptr);
        benchmark::DoNotOptimize(bOk);
    }
    uint64_t uiAllocations = g_uiAllocations.load(std::memory_order_relaxed) - uiAllocationsBefore;
    double dCalls = static_cast<double>(State.iterations()) * CALLS_PER_RUN;
    // The counter is a rate over total calls, inverted into time per call: 2,000 iterations in 0.1
    // s make 2,000,000 calls, or 50 ns each.
    State.counters["per call"] = benchmark::Counter(dCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // dCalls is 0 only when no iteration ran.
    State.counters["allocs/call"] = dCalls > 0 ? static_cast<double>(uiAllocations) / dCalls : 0;
}

void RunEvent(benchmark::State& State, const char* szEvent)
{
    CEventType* pEvent = Host().GetEvent(szEvent);
    // Checking the handler count turns a script that failed to load into an error instead of a
    // fast trigger into nothing.
    if (pEvent == nullptr || pEvent->GetHandlerCount() != EVENT_HANDLERS)
    {
        State.SkipWithError("event or handlers missing");
        return;
    }
    CArgumentArray Arguments;
    // The event's single value is 7. The untimed trigger that follows warms up the path.
    Arguments.AddNumber(int32_t(7));
    pEvent->Trigger(Arguments);
    for (auto _ : State)
    {
        bool bOk = pEvent->Trigger(Arguments);
        benchmark::DoNotOptimize(bOk);
    }
    // Each trigger runs ten handlers, so the time shown is per handler call.
    State.counters["per handler"] = benchmark::Counter(static_cast<double>(State.iterations()) * EVENT_HANDLERS,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Resident set size in kilobytes.
long ResidentKilobytes()
{
    // Both values stay 0 when /proc/self/statm cannot be read or parsed, so the function then
    // returns 0.
    long lPages = 0, lResident = 0;
    if (FILE* pFile = fopen("/proc/self/statm", "r"))
    {
        if (fscanf(pFile, "%ld %ld", &lPages, &lResident) != 2)
            lResident = 0;
        fclose(pFile);
    }
    // The second statm field counts resident pages; multiplying by 4 gives kilobytes for 4 KiB
    // pages.
    return lResident * 4;
}

// 1,000 starts and stops of a resource after 300 to warm up: the heap in use and the resident size
// before and after, which must stay flat.
void BM_SquirrelResourceRestart(benchmark::State& State)
{
    CBenchHost& BenchHost = Host();
    // 300 untimed restarts let pools and caches reach their steady size before the baseline is
    // taken.
    for (int i = 0; i < 300; ++i)
        BenchHost.Restart();
    BenchHost.CollectGarbage();
    // In glibc, uordblks is the number of bytes in allocated chunks; arena, fordblks and hblkhd
    // below are the main arena size, its free bytes and the bytes in mmap chunks.
    size_t uiHeapBefore = mallinfo2().uordblks;
    long lResidentBefore = ResidentKilobytes();
    for (auto _ : State)
        BenchHost.Restart();
    BenchHost.CollectGarbage();
    struct mallinfo2 Info = mallinfo2();
    State.counters["arena KB"] = static_cast<double>(Info.arena) / 1024;
    State.counters["free KB"] = static_cast<double>(Info.fordblks) / 1024;
    State.counters["mmap KB"] = static_cast<double>(Info.hblkhd) / 1024;
    State.counters["heap KB before"] = static_cast<double>(uiHeapBefore) / 1024;
    State.counters["heap KB after"] = static_cast<double>(mallinfo2().uordblks) / 1024;
    State.counters["RSS KB before"] = static_cast<double>(lResidentBefore);
    State.counters["RSS KB after"] = static_cast<double>(ResidentKilobytes());
}
// A fixed iteration count makes the before and after figures comparable from run to run.
BENCHMARK(BM_SquirrelResourceRestart)->Iterations(1000);

void BM_SquirrelEmptyLoop(benchmark::State& State)
{
    RunLoop(State, "emptyLoop");
}
BENCHMARK(BM_SquirrelEmptyLoop);

void BM_SquirrelToColour(benchmark::State& State)
{
    RunLoop(State, "toColour");
}
BENCHMARK(BM_SquirrelToColour);

void BM_SquirrelToColourBare(benchmark::State& State)
{
    RunLoop(State, "toColourBare");
}
BENCHMARK(BM_SquirrelToColourBare);

void BM_SquirrelVec3Length(benchmark::State& State)
{
    RunLoop(State, "length");
}
BENCHMARK(BM_SquirrelVec3Length);

void BM_SquirrelVec3LengthBare(benchmark::State& State)
{
    RunLoop(State, "lengthBare");
}
BENCHMARK(BM_SquirrelVec3LengthBare);

void BM_SquirrelVec3DotProduct(benchmark::State& State)
{
    RunLoop(State, "dotProduct");
}
BENCHMARK(BM_SquirrelVec3DotProduct);

void BM_SquirrelVec3DotProductBare(benchmark::State& State)
{
    RunLoop(State, "dotProductBare");
}
BENCHMARK(BM_SquirrelVec3DotProductBare);

void BM_SquirrelEventInto10Handlers(benchmark::State& State)
{
    RunEvent(State, "OnBenchSquirrel");
}
BENCHMARK(BM_SquirrelEventInto10Handlers);

void BM_LuaEventInto10Handlers(benchmark::State& State)
{
    RunEvent(State, "OnBenchLua");
}
BENCHMARK(BM_LuaEventInto10Handlers);

} // namespace

BENCHMARK_MAIN();
