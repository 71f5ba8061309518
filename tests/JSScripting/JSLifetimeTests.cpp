// How long native objects live when scripts hold them: as long as a wrapper
// does, however native code lets go; an object destroyed natively leaves a
// wrapper that answers with an error; environments made and destroyed a
// thousand times leave the engine heap, the wrappers and the native objects
// where they were.
#include "Engine/Script/ArgumentString.h"
#include "JSTestHost.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using JSLifetime = JSTest;

std::string ErrorOf(CJSTestHost& Host, const std::string& strCode)
{
    // Runs the statement inside try/catch and captures either 'no error' or the caught message.
    // "script failed" means the wrapper script itself did not run. "not a string" means nothing,
    // or something other than a string, was captured.
    Host.m_Captured.Clear();
    if (!Host.Run("try { " + strCode + "; test.capture('no error'); } catch (e) { test.capture(String(e.message)); }"))
        return "script failed";
    const CArgument* pMessage = Host.Captured(0);
    return pMessage && pMessage->GetType() == ARGUMENT_STRING
               ? static_cast<const CArgumentString*>(pMessage)->GetString()
               : "not a string";
}

TEST_F(JSLifetime, AnObjectHeldOnlyByAScriptLivesUntilItsWrapperIsCollected)
{
    // The Probe is referenced by nothing once the script ends, so after collection only the Thing
    // held by the global "kept" is counted.
    ASSERT_TRUE(m_Host.Run("globalThis.kept = new test.Thing(); kept.name = 'mine'; new Probe();"));
    m_Host.m_pBinding->CollectGarbage();
    EXPECT_EQ(CThing::s_iLive, 1);
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("kept.name === 'mine'")));
    ASSERT_TRUE(m_Host.Run("delete globalThis.kept"));
    m_Host.m_pBinding->CollectGarbage();
    // With the global deleted, the Thing's wrapper is unreachable, and collecting destroys the
    // Thing too.
    EXPECT_EQ(CThing::s_iLive, 0);
}

TEST_F(JSLifetime, AnObjectNativeCodeTookUpAgainOutlivesItsWrapper)
{
    // The script lets go of its wrapper while native code keeps the object.
    ASSERT_TRUE(m_Host.Run("{ const t = new test.Thing(); t.name = 'again'; test.capture(t); }"));
    // Cloning the captured argument keeps the object alive from native code before the capture
    // list is cleared.
    Strong<CArgument> pHeld = Strong<CArgument>::Adopt(m_Host.Captured(0)->Clone());
    m_Host.m_Captured.Clear();
    // Collection runs from the script side and then from the binding, so that neither one alone
    // frees the object.
    ASSERT_TRUE(m_Host.Run("collectGarbage()"));
    m_Host.m_pBinding->CollectGarbage();
    EXPECT_EQ(CThing::s_iLive, 1);
    // Handed back, it gets a working wrapper.
    m_Host.SetGive(pHeld->Clone());
    // The name set before the wrapper was collected is still there, so the native object, not a
    // new one, came back.
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("test.give().name === 'again'")));
    pHeld = nullptr;
    m_Host.SetGive(nullptr);
    m_Host.m_pBinding->CollectGarbage();
    // Both native holders are gone, so collection destroys the object.
    EXPECT_EQ(CThing::s_iLive, 0);
}

TEST_F(JSLifetime, AWrapperOfADestroyedObjectAnswersWithAnError)
{
    auto* pThing = new CThing(m_Host.m_pProbeClass);
    m_Host.SetGive(new CArgumentObject(pThing));
    ASSERT_TRUE(m_Host.Run("globalThis.gone = test.give()"));
    m_Host.SetGive(nullptr);
    // Forced destruction while the wrapper is still stored in the global "gone".
    pThing->Obliterate(); // destroyed by force, as an element deleted while scripts hold it
    EXPECT_EQ(CThing::s_iLive, 0);
    // Methods and accessors on the orphaned wrapper throw the same error as calls on a wrong
    // receiver.
    EXPECT_EQ(ErrorOf(m_Host, "gone.add(1)"),
              "'add' called on an object that does not implement interface Referenceable.");
    EXPECT_EQ(ErrorOf(m_Host, "gone.name"),
              "'name' called on an object that does not implement interface Referenceable.");
    ASSERT_TRUE(m_Host.Run("test.capture(gone)"));
    // Handed back to native code, the orphaned wrapper turns into undefined, not an object.
    EXPECT_EQ(m_Host.Captured(0)->GetType(), ARGUMENT_UNDEFINED);
    ASSERT_TRUE(m_Host.Run("delete globalThis.gone"));
    m_Host.m_pBinding->CollectGarbage();
}

TEST_F(JSLifetime, ObjectsOutliveTheBindingWithoutTouchingIt)
{
    // Captures a Thing, a function and a plain object together, so the clone holds script values
    // of several kinds.
    ASSERT_TRUE(m_Host.Run("globalThis.kept = new test.Thing(); test.capture(kept, function () {}, {a: 1});"));
    Strong<CArgument> pHeld = Strong<CArgument>::Adopt(m_Host.Captured().Clone());
    m_Host.m_Captured.Clear();
    // The environment is dropped first, then the binding, while pHeld still holds the captured
    // values.
    m_Host.m_pEnvironment = nullptr;
    m_Host.m_pBinding.reset();
    EXPECT_EQ(CThing::s_iLive, 1);
    // Releasing the last holder after the binding is gone destroys the Thing.
    pHeld = nullptr;
    EXPECT_EQ(CThing::s_iLive, 0);
}

TEST_F(JSLifetime, ACallFromAnotherThreadIsRefused)
{
    ASSERT_TRUE(m_Host.Run("test.capture(function () { return 1; })"));
    Strong<CFunction> pFunction = static_cast<const CArgumentFunction*>(m_Host.Captured(0))->GetFunction();
    bool bResult = true;
    // The call runs and is joined on a second thread. It must fail and log, not run the script
    // there.
    std::thread([&] { bResult = pFunction->Call(CArgumentArray(), nullptr); }).join();
    EXPECT_FALSE(bResult);
    EXPECT_TRUE(m_Host.m_Log.Contains("JavaScript called from a thread other than the one that runs it"));
    // The same function still works on its own thread, so the refusal left no broken state.
    EXPECT_TRUE(pFunction->Call(CArgumentArray(), nullptr));
}

// One resource's script: wrappers with plain fields, a JavaScript subclass of Probe holding all of
// them, a native callback, a promise reaction, a thread with a pending timer, and a global
// reference. Each of these must be freed when the environment goes.
constexpr const char* RESOURCE_SCRIPT = R"(
    const things = [];
    for (let i = 0; i < 10; ++i) {
        things.push({probe: new Probe(), position: new Vec3(i, i, i), name: 'thing' + i});
        things[i].probe.name = things[i].name;
    }
    class Sensor extends Probe { constructor() { super(); this.extra = things; } }
    globalThis.sensor = new Sensor();
    test.call(t => t.length, things);
    Promise.resolve(things).then(t => test.capture(t.length));
    thread.create(function* () { yield thread.wait(10); });
    globalThis.kept = things;
)";

// Reads the second field of /proc/self/statm, the resident size in pages, and converts it to
// kilobytes with the page size. It returns 0 if the file cannot be opened or parsed.
long ResidentKilobytes()
{
    long lPages = 0;
    long lResident = 0;
    if (FILE* pFile = fopen("/proc/self/statm", "r"))
    {
        if (fscanf(pFile, "%ld %ld", &lPages, &lResident) != 2)
            lResident = 0;
        fclose(pFile);
    }
    return lResident * (sysconf(_SC_PAGESIZE) / 1024);
}

void RunResource(CJSTestHost& Host)
{
    Strong<CScriptEnvironment> pEnvironment = Host.NewEnvironment("resource");
    ASSERT_TRUE(pEnvironment);
    ASSERT_TRUE(Host.Run(RESOURCE_SCRIPT, "resource.js", pEnvironment.Get()));
    // The resource stops: its timers go, then its environment, then the server collects.
    Host.m_Timers.clear();
    Host.m_Captured.Clear();
    pEnvironment->Destroy();
    pEnvironment = nullptr;
    // Collecting after Destroy frees whatever the destroyed environment left behind.
    Host.m_pBinding->CollectGarbage();
}

TEST_F(JSLifetime, AThousandEnvironmentsLeaveNothingBehind)
{
    constexpr int ROUNDS = 1000;
    // Twenty warm-up rounds let one-time allocations happen before the baseline is measured.
    for (int i = 0; i < 20; ++i)
        RunResource(m_Host);
    const size_t uiHeapBefore = m_Host.m_pBinding->GetHeapBytes();
    const size_t uiWrappersBefore = m_Host.m_pBinding->GetReferenceableCount();
    const long lResidentBefore = ResidentKilobytes();
    for (int i = 0; i < ROUNDS; ++i)
        RunResource(m_Host);
    const size_t uiHeapAfter = m_Host.m_pBinding->GetHeapBytes();
    EXPECT_EQ(CThing::s_iLive, 0);
    // The number of live wrappers must match the baseline exactly after 1000 rounds.
    EXPECT_EQ(m_Host.m_pBinding->GetReferenceableCount(), uiWrappersBefore);
    // Heap growth may be at most 64 KiB in total over 1000 rounds, or about 65 bytes per round.
    // Resident size is only recorded, not checked.
    EXPECT_LE(uiHeapAfter, uiHeapBefore + 64 * 1024) << "before " << uiHeapBefore << " bytes";
    RecordProperty("HeapBytesBefore", static_cast<int>(uiHeapBefore));
    RecordProperty("HeapBytesAfter", static_cast<int>(uiHeapAfter));
    RecordProperty("ResidentKilobytesBefore", static_cast<int>(lResidentBefore));
    RecordProperty("ResidentKilobytesAfter", static_cast<int>(ResidentKilobytes()));
}

} // namespace
