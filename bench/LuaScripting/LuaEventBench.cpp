// Events into Lua handlers through the whole runtime: a resource started by the
// resource manager adds ten handlers to a server event and a network event, and
// each iteration triggers the server event once, or dispatches one received
// network event packet (a name and a map of ten entries) as a client's would
// arrive. The bindings of the other languages measure the same two paths, so the
// figures can be read side by side.
#include "Engine/Core/Context.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Files/MountedPath.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/MemoryStream.h"
#include "LuaScripting/LuaScripting.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Multiplayer/PacketIds.h"
#include "Network/Packet.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Lumen3D;

namespace
{

// Must match the 1-to-10 loop in SCRIPT: the constructor compares the network handler count with
// it, and the per-handler counter multiplies by it.
constexpr int HANDLERS = 10;

// Declares a single server-side Lua script, s.lua, which the constructor writes next to this
// meta.xml in the bench resource folder.
constexpr const char* META_XML = R"(<meta><script src="s.lua" type="server" language="lua"/></meta>)";

// Ten handlers on each event; each one touches its arguments the way a real handler would.
constexpr const char* SCRIPT = R"(
    calls = 0
    for i = 1, 10 do
        addEventHandler("OnBench", function(event, a, b) calls = calls + a end)
        addNetworkHandler("bench", function(client, values) calls = calls + values.k1 end)
    end
)";

// Holds a temporary resource tree, puts its own context in the global one, and starts the bench
// resource; it is reached only through Host(), so it is built once per process.
class CEventBenchHost
{
public:
    CEventBenchHost() : m_Context("")
    {
        std::string strFolder = "lumen-event-bench-";
        // The process id keeps two runs at once from sharing or deleting each other's tree.
        strFolder += std::to_string(getpid());
        m_Root = std::filesystem::temp_directory_path() / strFolder;
        std::filesystem::create_directories(m_Root / "resources" / "bench");
        std::ofstream(m_Root / "resources" / "bench" / "meta.xml") << META_XML;
        std::ofstream(m_Root / "resources" / "bench" / "s.lua") << SCRIPT;

        // The previous global context is kept so the destructor can put it back.
        m_pPrevious = LGlobal.m_pContext;
        LGlobal.m_pContext = &m_Context;
        auto pFiles = std::make_unique<CFileSystem>();
        // The mount root is the temp folder that holds resources/bench, written above.
        pFiles->Mount(std::make_unique<CMountedPath>(m_Root.string()));
        m_Context.SetFileSystem(std::move(pFiles));

        m_pManager = std::make_unique<CResourceMgr>();
        // As in the server: handlers hear the sending client first.
        m_pManager->GetNetworkHandlers()->m_bPassSource = true;
        // The Lua binding, its classes and the OnBench event type are all set up before the
        // resources are refreshed and the bench resource is started.
        m_pLua = std::make_unique<CLuaScripting>(m_pManager->GetScripting());
        m_pLua->DefineClasses();
        m_pEvent = m_pManager->GetEventHandlers()->CreateEventType("OnBench", "A benchmark's event", 2, false);
        m_pManager->RefreshResources(false);
        CResource* pResource = m_pManager->FindResourceByName("bench");
        // Ready only if the event exists, the resource is found and starts, and exactly HANDLERS
        // network handlers were added; the OnBench handler count is not checked.
        m_bReady = m_pEvent != nullptr && pResource != nullptr && pResource->Start() &&
                   m_pManager->GetNetworkHandlers()->GetHandlerCount("bench") == HANDLERS;
    }

    ~CEventBenchHost()
    {
        // Teardown runs in reverse: resources and leftover handlers go before the manager, then
        // the Lua binding, then the context is restored.
        m_pManager->ClearAllResources();
        m_pManager->GetEventHandlers()->RemoveHandlers(nullptr);
        m_pManager.reset();
        m_pLua.reset();
        LGlobal.m_pContext = m_pPrevious;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code Error;
        std::filesystem::remove_all(m_Root, Error);
    }

    bool m_bReady = false;
    CEventType* m_pEvent = nullptr;
    std::unique_ptr<CResourceMgr> m_pManager;

private:
    Context m_Context;
    Context* m_pPrevious = nullptr;
    std::filesystem::path m_Root;
    std::unique_ptr<CLuaScripting> m_pLua;
};

CEventBenchHost& Host()
{
    static CEventBenchHost s_Host;
    return s_Host;
}

void BM_LuaEventInto10Handlers(benchmark::State& State)
{
    CEventBenchHost& Bench = Host();
    if (!Bench.m_bReady)
    {
        State.SkipWithError("the benchmark resource did not start");
        return;
    }
    // Built once outside the timed loop: 1 is the handlers' a, so each trigger adds 1 to calls ten
    // times.
    CArgumentArray Arguments;
    Arguments.AddNumber(int32_t(1));
    Arguments.AddString("text");
    for (auto _ : State)
        benchmark::DoNotOptimize(Bench.m_pEvent->Trigger(Arguments));
    // kIsRate with kInvert turns the count into seconds per handler; for example, 1000 iterations
    // in 2 ms make 10000 handler calls, or 0.2 µs each.
    State.counters["per handler"] = benchmark::Counter(static_cast<double>(State.iterations()) * HANDLERS,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LuaEventInto10Handlers);

void BM_LuaNetworkEventWithMapInto10Handlers(benchmark::State& State)
{
    CEventBenchHost& Bench = Host();
    if (!Bench.m_bReady)
    {
        State.SkipWithError("the benchmark resource did not start");
        return;
    }
    auto pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap());
    // Eight bytes hold the longest key, "k10", with its terminator; the handlers read only
    // values.k1.
    char szKey[8];
    for (int i = 1; i <= 10; ++i)
    {
        snprintf(szKey, sizeof(szKey), "k%d", i);
        pMap->Set(szKey, new CArgumentInteger(i));
    }
    CArgumentArray Values;
    Values.Add(pMap.Get());
    Packet Body(PACKET_NETWORK_EVENT);
    // The packet is built once; a build failure skips the benchmark rather than timing nothing.
    if (!CNetworkHandlers::BuildPacket(Body, "bench", Values, 0))
    {
        State.SkipWithError("the event packet does not build");
        return;
    }
    CNetworkHandlers* pHandlers = Bench.m_pManager->GetNetworkHandlers();
    for (auto _ : State)
    {
        // A fresh stream per iteration starts the reader just past the header, at the event's
        // payload; creating it is part of the timed cost.
        auto pStream = Strong<CMemoryStream>::Adopt(
            new CMemoryStream(Body.GetData() + PACKET_HEADER_SIZE, Body.GetSize() - PACKET_HEADER_SIZE));
        CBinaryReader Reader(pStream.Get());
        benchmark::DoNotOptimize(pHandlers->ReceivePacket(nullptr, nullptr, Reader));
    }
    // The reported size leaves out the header, matching what the reader consumes.
    State.counters["packet bytes"] = static_cast<double>(Body.GetSize() - PACKET_HEADER_SIZE);
}
BENCHMARK(BM_LuaNetworkEventWithMapInto10Handlers);

} // namespace

BENCHMARK_MAIN();
