// Environments come and go with their resources. Making and destroying many
// of them, with scripts that build tables, arrays, closures, class instances,
// threads and native objects and hand closures to native code, must leave the
// native objects and the heap where they were.
#include "SquirrelTestHost.h"

#include <malloc.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using SquirrelMemory = SquirrelTest;

constexpr const char* RESOURCE_SCRIPT = R"(
    things <- [];
    for (local i = 0; i < 10; i++) {
        local thing = {probe = Probe(), position = Vec3(i, i, i), name = "thing" + i};
        thing.probe.name = thing.name;
        things.append(thing);
    }
    class Keeper { kept = null; constructor(k) { kept = k; } }
    keeper <- Keeper(things);
    counter <- function() { local n = 0; return function() { return ++n; } }();
    test.call(function(t) { return t.len() }, things);
    thread.create(function() { thread.wait(10); });
    const LIMIT = 5;
    things.append(things);
)";

size_t HeapBytes()
{
    return mallinfo2().uordblks;
}

void RunResource(CSqTestHost& Host)
{
    Strong<CScriptEnvironment> pEnvironment = Host.NewEnvironment();
    ASSERT_TRUE(Host.Run(RESOURCE_SCRIPT, "resource.nut", pEnvironment.Get()));
    // The resource stops: its timers go, then its environment, and the server collects.
    Host.m_Timers.clear();
    pEnvironment->Destroy();
    Host.m_pBinding->CollectGarbage();
}

TEST_F(SquirrelMemory, AThousandEnvironmentsLeaveNothingBehind)
{
    for (int i = 0; i < 100; ++i)
        RunResource(m_Host);
    size_t uiBytesBefore = HeapBytes();
    for (int i = 0; i < 1000; ++i)
        RunResource(m_Host);
    size_t uiBytesAfter = HeapBytes();
    EXPECT_EQ(CThing::s_iLive, 0);
    EXPECT_EQ(m_Host.m_pBinding->GetEnvironmentCount(), 1);
    // Sanitizer builds keep freed memory in quarantine; there only the objects are counted.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(uiBytesAfter, uiBytesBefore + 64 * 1024) << "before " << uiBytesBefore << " bytes";
#endif
    RecordProperty("HeapBytesBefore", static_cast<int>(uiBytesBefore));
    RecordProperty("HeapBytesAfter", static_cast<int>(uiBytesAfter));
}

} // namespace
