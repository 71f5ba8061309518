// A handler list changed by its own dispatch: handlers that remove themselves, others
// or everything of their owner, that add handlers or dispatch the list again; and a
// dispatch that allocates nothing.
#include "Engine/Objects/HandlerList.h"
#include "Engine/Objects/HandlerTable.h"
#include "HandlerProbe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{
using tList = CHandlerList<CProbe, COwner>;

// The list is declared after the two string lists, so it is destroyed first and probes it releases
// can still record into destroyed.
struct ListFixture
{
    /// Adds a probe and returns it (the list holds the only reference).
    CProbe* Add(const char* szName, COwner* pOwner = nullptr)
    {
        // Only the raw pointer is kept outside the list; it is for identifying and configuring the
        // probe and must not be used after the probe is destroyed.
        auto pProbe = Strong<CProbe>::Adopt(new CProbe(szName, &calls, &destroyed));
        CProbe* pRaw = pProbe.Get();
        list.Add(std::move(pProbe), pOwner);
        return pRaw;
    }
    size_t Dispatch()
    {
        // Returns how many handlers were called; this callback returns nothing, unlike the one
        // that stops a dispatch with false.
        return list.Dispatch([](CProbe& Probe) { Probe.Call(); });
    }

    tStrings calls;
    tStrings destroyed;
    tList list;
};
} // namespace

// True only when Add accepts the handler type moved in with no owner argument.
template <typename TList, typename THandler>
concept CanAdd = requires(TList& List, THandler pHandler) { List.Add(std::move(pHandler)); };
static_assert(CanAdd<tList, Strong<CProbe>>);
static_assert(!CanAdd<tList, CProbe*>, "handlers are handed over as Strong references, never raw");

TEST(HandlerList, HandlersRunInTheOrderTheyWereAdded)
{
    ListFixture f;
    f.Add("a");
    f.Add("b");
    f.Add("c");
    EXPECT_EQ(f.Dispatch(), 3u);
    // Each call records its name on entry and "/name" on exit, so the pairs show calls did not
    // overlap.
    EXPECT_EQ(f.calls, (tStrings{"a", "/a", "b", "/b", "c", "/c"}));
}

TEST(HandlerList, AHandlerThatRemovesItselfDuringItsCallLivesUntilItReturns)
{
    ListFixture f;
    CProbe* pSelf = f.Add("self");
    f.Add("after");
    pSelf->m_fnOnCall = [&] {
        EXPECT_TRUE(f.list.Remove(pSelf));
        // The running dispatch still holds the handler, so removing it destroys nothing yet.
        EXPECT_TRUE(f.destroyed.empty());
    };
    EXPECT_EQ(f.Dispatch(), 2u);
    EXPECT_EQ(f.calls, (tStrings{"self", "/self", "after", "/after"}));
    EXPECT_EQ(f.destroyed, (tStrings{"self"}));
    // Once the dispatch ends the removed handler is gone and its slot is freed too.
    EXPECT_EQ(f.list.GetSize(), 1u);
    EXPECT_EQ(f.list.GetSlotCount(), 1u);
}

TEST(HandlerList, AHandlerRemovedBeforeItsTurnIsNotCalled)
{
    ListFixture f;
    CProbe* pFirst = f.Add("first");
    CProbe* pSecond = f.Add("second");
    f.Add("third");
    pFirst->m_fnOnCall = [&] {
        EXPECT_TRUE(f.list.Remove(pSecond));
        // Nothing calls it any more, so it goes at once.
        EXPECT_EQ(f.destroyed, (tStrings{"second"}));
    };
    // Two calls, not three: the second handler was removed before its turn.
    EXPECT_EQ(f.Dispatch(), 2u);
    EXPECT_EQ(f.calls, (tStrings{"first", "/first", "third", "/third"}));
    EXPECT_FALSE(f.list.Contains(pSecond));
}

TEST(HandlerList, AHandlerRemovedAfterItsCallWasCalledOnce)
{
    ListFixture f;
    CProbe* pFirst = f.Add("first");
    CProbe* pSecond = f.Add("second");
    bool bRemoved = false;
    pSecond->m_fnOnCall = [&] {
        // std::exchange returns the old flag, so the removal happens only in the first dispatch; a
        // second Remove of the same handler would find nothing.
        if (!std::exchange(bRemoved, true))
        {
            EXPECT_TRUE(f.list.Remove(pFirst));
        }
    };
    EXPECT_EQ(f.Dispatch(), 2u);
    EXPECT_EQ(f.calls, (tStrings{"first", "/first", "second", "/second"}));
    f.calls.clear();
    // Only the second handler is left.
    EXPECT_EQ(f.Dispatch(), 1u);
    EXPECT_EQ(f.calls, (tStrings{"second", "/second"}));
}

TEST(HandlerList, AHandlerAddedDuringADispatchIsCalledFromTheNextOneOn)
{
    ListFixture f;
    CProbe* pAdder = f.Add("adder");
    f.Add("old");
    bool bAdded = false;
    pAdder->m_fnOnCall = [&] {
        // Guarded so each later dispatch does not add yet another handler.
        if (!std::exchange(bAdded, true))
            f.Add("new");
    };
    // The handler added mid-dispatch is not reached in the same pass.
    EXPECT_EQ(f.Dispatch(), 2u);
    EXPECT_EQ(f.calls, (tStrings{"adder", "/adder", "old", "/old"}));
    f.calls.clear();
    EXPECT_EQ(f.Dispatch(), 3u);
    EXPECT_EQ(f.calls, (tStrings{"adder", "/adder", "old", "/old", "new", "/new"}));
}

TEST(HandlerList, AHandlerThatRemovesEverythingOfItsOwnerStopsTheOwnersOtherHandlers)
{
    ListFixture f;
    COwner resource, other;
    f.Add("mine-before", &resource);
    CProbe* pStopper = f.Add("stopper", &resource);
    f.Add("theirs", &other);
    f.Add("mine-after", &resource);
    f.Add("server");
    pStopper->m_fnOnCall = [&] {
        // Three handlers belong to resource: mine-before and mine-after go at once, while stopper
        // is still running and is destroyed only when its call returns.
        EXPECT_EQ(f.list.RemoveOwner(&resource), 3u);
        EXPECT_EQ(f.destroyed, (tStrings{"mine-before", "mine-after"}));
    };
    // mine-before, stopper, theirs and server; mine-after was removed before its turn.
    EXPECT_EQ(f.Dispatch(), 4u);
    EXPECT_EQ(f.calls,
              (tStrings{"mine-before", "/mine-before", "stopper", "/stopper", "theirs", "/theirs", "server", "/server"}));
    EXPECT_EQ(f.destroyed, (tStrings{"mine-before", "mine-after", "stopper"}));
    EXPECT_EQ(f.list.GetSize(), 2u);
    // theirs and server remain, and the three freed slots are reclaimed after the dispatch.
    EXPECT_EQ(f.list.GetSlotCount(), 2u);
}

TEST(HandlerList, ANestedDispatchRunsTheListAgainAndTheOuterOneCarriesOn)
{
    ListFixture f;
    CProbe* pOuter = f.Add("outer");
    CProbe* pVictim = f.Add("victim");
    f.Add("last");
    int iDepth = 0;
    pOuter->m_fnOnCall = [&] {
        // Only the first entry dispatches again, so the outer handler's second call, from the
        // inner dispatch, does not recurse.
        if (++iDepth == 1)
        {
            // The inner dispatch removes the caller and the victim; the outer one holds its place.
            pVictim->m_fnOnCall = [&] {
                f.list.Remove(pOuter);
                f.list.Remove(pVictim);
            };
            // Inner pass: outer (depth 2), victim, which removes both, then last.
            EXPECT_EQ(f.Dispatch(), 3u);
            EXPECT_TRUE(f.list.IsDispatching());
            // Slots of removed handlers stay until the outermost dispatch ends.
            EXPECT_EQ(f.list.GetSlotCount(), 3u);
        }
    };
    EXPECT_EQ(f.Dispatch(), 2u);
    // After the inner pass the outer call returns, the outer dispatch skips the removed victim and
    // calls last once more, for 2 calls in the outer pass.
    EXPECT_EQ(f.calls,
              (tStrings{"outer", "outer", "/outer", "victim", "/victim", "last", "/last", "/outer", "last", "/last"}));
    // Each removed handler is destroyed when its own running call returns: victim at the end of
    // its inner call, outer when the outermost call finishes.
    EXPECT_EQ(f.destroyed, (tStrings{"victim", "outer"}));
    EXPECT_FALSE(f.list.IsDispatching());
    EXPECT_EQ(f.list.GetSlotCount(), 1u);
}

TEST(HandlerList, RemovingEveryHandlerDuringADispatchEndsItAndLeavesAnEmptyList)
{
    ListFixture f;
    CProbe* pFirst = f.Add("first");
    f.Add("second");
    // RemoveAll counts the running handler too, so it returns 2.
    pFirst->m_fnOnCall = [&] { EXPECT_EQ(f.list.RemoveAll(), 2u); };
    // The dispatch stops after the first handler because nothing is left to call.
    EXPECT_EQ(f.Dispatch(), 1u);
    EXPECT_TRUE(f.list.IsEmpty());
    EXPECT_EQ(f.list.GetSlotCount(), 0u);
    EXPECT_EQ(f.list.GetFirst(), nullptr);
    EXPECT_EQ(f.destroyed.size(), 2u);
}

TEST(HandlerList, AFalseReturnStopsTheDispatch)
{
    ListFixture f;
    f.Add("a");
    f.Add("b");
    size_t uiCalled = f.list.Dispatch([&](CProbe& Probe) {
        Probe.Call();
        // Returning false after the first handler ends the dispatch with a count of 1.
        return false;
    });
    EXPECT_EQ(uiCalled, 1u);
    EXPECT_EQ(f.calls, (tStrings{"a", "/a"}));
}

TEST(HandlerList, AReleasedHandlerWhoseDestructorAddsAHandlerLeavesTheListWhole)
{
    struct CAddsWhenDestroyed : CProbe
    {
        using CProbe::CProbe;
        // Adding from a destructor means Add runs while the release of this handler is still in
        // progress.
        ~CAddsWhenDestroyed() override { m_fnAdd(); }
        std::function<void()> m_fnAdd;
    };
    ListFixture f;
    COwner resource;
    auto pOdd = Strong<CAddsWhenDestroyed>::Adopt(new CAddsWhenDestroyed("odd", &f.calls, &f.destroyed));
    pOdd->m_fnAdd = [&] {
        // Enough to move the list's storage while the removal walks it.
        for (int i = 0; i < 20; ++i)
            f.Add("late");
    };
    f.list.Add(std::move(pOdd), &resource);
    for (int i = 0; i < 5; ++i)
        f.Add("plain", &resource);
    // The count still reports all six handlers of resource, and the list ends with exactly the 20
    // ownerless handlers added during the release.
    EXPECT_EQ(f.list.RemoveOwner(&resource), 6u);
    EXPECT_EQ(f.list.GetSize(), 20u);
    EXPECT_EQ(f.list.GetSlotCount(), 20u);
}

// Dispatch allocation is observed through AddressSanitizer's allocator hooks, so the rest
// of the suite keeps the sanitizer's own operator new.
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
namespace
{
// Thread-local, so allocations from other threads are not counted.
thread_local bool t_bCounting = false;
thread_local size_t t_uiAllocations = 0;

/// Counts the allocations of this thread while it lives.
class CAllocationCount
{
public:
    CAllocationCount()
    {
        // The hooks are installed once per process; a zero return, as when the hooks are already
        // taken, marks counting as unavailable for every later instance.
        static const bool s_bInstalled = __sanitizer_install_malloc_and_free_hooks(
                                             [](const volatile void*, size_t) {
                                                 // Only allocations made while a counter lives on
                                                 // this thread are counted; frees are ignored.
                                                 if (t_bCounting)
                                                     ++t_uiAllocations;
                                             },
                                             [](const volatile void*) {}) != 0;
        m_bAvailable = s_bInstalled;
        // Each new counter restarts the shared count, so two live counters on one thread would
        // share one total.
        t_uiAllocations = 0;
        t_bCounting = true;
    }
    ~CAllocationCount() { t_bCounting = false; }
    size_t Get() const { return t_uiAllocations; }
    bool IsAvailable() const { return m_bAvailable; }

private:
    bool m_bAvailable = false;
};
} // namespace

TEST(HandlerList, DispatchingAllocatesNothing)
{
    ListFixture f;
    for (int i = 0; i < 8; ++i)
        f.Add("h");
    CHandlerTable<int, CProbe, COwner> table;
    table.Add(1, Strong<CProbe>::Adopt(new CProbe("t", &f.calls, &f.destroyed)));
    size_t uiCalls = 0;
    size_t uiAllocations;
    bool bAvailable;
    {
        // The counter lives only in this scope, so the skip and the assertions below, which may
        // allocate, are not counted.
        CAllocationCount Count;
        bAvailable = Count.IsAvailable();
        for (int i = 0; i < 100; ++i)
        {
            uiCalls += f.list.Dispatch([](CProbe&) {});
            uiCalls += table.Dispatch(1, [](CProbe&) {});
            // Key 2 has no handlers: dispatching an absent key must also allocate nothing, and it
            // adds no calls.
            uiCalls += table.Dispatch(2, [](CProbe&) {});
        }
        uiAllocations = Count.Get();
    }
    if (!bAvailable)
        GTEST_SKIP() << "the sanitizer's allocator hooks are taken";
    // 100 rounds of 8 list handlers plus 1 table handler give 900.
    EXPECT_EQ(uiCalls, 900u);
    EXPECT_EQ(uiAllocations, 0u);
    // The count does see allocations: adding a handler makes some.
    CAllocationCount Count;
    f.Add("counted");
    EXPECT_GT(Count.Get(), 0u);
}
#endif
