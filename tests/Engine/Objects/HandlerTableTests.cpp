// A keyed table of handler lists changed by its own dispatch: handlers that remove their
// own key, another key or everything of their owner under every key, that add keys, or
// dispatch other keys; and lists left empty are dropped once nothing runs on the table.
#include "Engine/Objects/HandlerTable.h"
#include "HandlerProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{
struct TableFixture
{
    /// Adds a probe under a key and returns it (the table holds the only reference).
    CProbe* Add(int iKey, const char* szName, COwner* pOwner = nullptr)
    {
        // Adopt takes over the reference the new probe starts with, and the move hands it to the
        // table, so pRaw stays valid only while the table, or a call running on the probe, still
        // holds it.
        auto pProbe = Strong<CProbe>::Adopt(new CProbe(szName, &calls, &destroyed));
        CProbe* pRaw = pProbe.Get();
        table.Add(iKey, std::move(pProbe), pOwner);
        return pRaw;
    }
    size_t Dispatch(int iKey)
    {
        // Returns the table's count of handlers it called; the lambda runs each probe's Call,
        // which records "name" before and "/name" after the probe's own code.
        return table.Dispatch(iKey, [](CProbe& Probe) { Probe.Call(); });
    }

    tStrings calls;
    tStrings destroyed;
    CHandlerTable<int, CProbe, COwner> table;
};
} // namespace

TEST(HandlerTable, KeysKeepTheirOwnListsInOrder)
{
    TableFixture f;
    f.Add(1, "a");
    f.Add(2, "b");
    f.Add(1, "c");
    // Key 1 holds a and c in the order they were added, and b under key 2 is not called, so the
    // count is 2.
    EXPECT_EQ(f.Dispatch(1), 2u);
    EXPECT_EQ(f.calls, (tStrings{"a", "/a", "c", "/c"}));
    // An unknown key calls nothing and returns 0, and Find then gives null, so dispatching did not
    // create a list for it.
    EXPECT_EQ(f.Dispatch(3), 0u);
    EXPECT_EQ(f.table.Find(3), nullptr);
    EXPECT_EQ(f.table.FindFirst(2)->m_strName, "b");
}

TEST(HandlerTable, AHandlerThatRemovesItsOwnKeyDuringItsCallLivesUntilItReturns)
{
    TableFixture f;
    CProbe* pSelf = f.Add(1, "self");
    f.Add(1, "same-key");
    pSelf->m_fnOnCall = [&] {
        // Both handlers of key 1 are removed: same-key is destroyed at once, while self is still
        // running and so is not destroyed yet.
        EXPECT_EQ(f.table.RemoveKey(1), 2u);
        EXPECT_EQ(f.table.Find(1), nullptr);
        EXPECT_EQ(f.destroyed, (tStrings{"same-key"}));
        // The list is still being dispatched: it stays until the dispatch ends.
        EXPECT_EQ(f.table.GetListCount(), 1u);
    };
    // Only 1 call, because same-key was removed before its turn.
    EXPECT_EQ(f.Dispatch(1), 1u);
    EXPECT_EQ(f.calls, (tStrings{"self", "/self"}));
    // self is destroyed after its call returns, and the list left empty is dropped, so no list
    // remains.
    EXPECT_EQ(f.destroyed, (tStrings{"same-key", "self"}));
    EXPECT_EQ(f.table.GetListCount(), 0u);
}

TEST(HandlerTable, AHandlerThatRemovesAnotherOfItsKeyBeforeItsTurnKeepsItFromBeingCalled)
{
    TableFixture f;
    CProbe* pFirst = f.Add(1, "first");
    CProbe* pSecond = f.Add(1, "second");
    pFirst->m_fnOnCall = [&] { EXPECT_TRUE(f.table.Remove(1, pSecond)); };
    EXPECT_EQ(f.Dispatch(1), 1u);
    EXPECT_EQ(f.calls, (tStrings{"first", "/first"}));
    // False, because second was already removed by first during the dispatch.
    EXPECT_FALSE(f.table.Remove(1, pSecond));
}

TEST(HandlerTable, AHandlerAddedUnderItsOwnOrANewKeyDuringADispatchIsCalledFromTheNextOneOn)
{
    TableFixture f;
    CProbe* pAdder = f.Add(1, "adder");
    bool bAdded = false;
    pAdder->m_fnOnCall = [&] {
        // std::exchange yields the old flag, so only the first call adds; otherwise the second
        // dispatch below would add again.
        if (std::exchange(bAdded, true))
            return;
        f.Add(1, "same-key");
        // Enough new keys to reshape the table under the running dispatch.
        for (int iKey = 2; iKey < 50; ++iKey)
            f.Add(iKey, "new-key");
    };
    // Handlers added while key 1 runs are not called by that dispatch, so the count stays 1.
    EXPECT_EQ(f.Dispatch(1), 1u);
    EXPECT_EQ(f.calls, (tStrings{"adder", "/adder"}));
    f.calls.clear();
    // The next dispatch of key 1 calls adder and same-key (2), and key 49, the last new key, has
    // its one handler.
    EXPECT_EQ(f.Dispatch(1), 2u);
    EXPECT_EQ(f.Dispatch(49), 1u);
    EXPECT_EQ(f.calls, (tStrings{"adder", "/adder", "same-key", "/same-key", "new-key", "/new-key"}));
}

TEST(HandlerTable, AHandlerThatRemovesEverythingOfItsOwnerDuringItsCallClearsEveryKey)
{
    TableFixture f;
    COwner resource, other;
    CProbe* pStopper = f.Add(1, "stopper", &resource);
    f.Add(1, "mine-same-key", &resource);
    f.Add(1, "theirs-same-key", &other);
    f.Add(2, "mine-other-key", &resource);
    f.Add(3, "server");
    // 3 removed: stopper, mine-same-key and mine-other-key; the other owner's handler and the
    // unowned one stay.
    pStopper->m_fnOnCall = [&] { EXPECT_EQ(f.table.RemoveOwner(&resource), 3u); };
    EXPECT_EQ(f.Dispatch(1), 2u);
    EXPECT_EQ(f.calls, (tStrings{"stopper", "/stopper", "theirs-same-key", "/theirs-same-key"}));
    // The two idle handlers die at once, and stopper only after its own call returns.
    EXPECT_EQ(f.destroyed, (tStrings{"mine-same-key", "mine-other-key", "stopper"}));
    EXPECT_EQ(f.Dispatch(2), 0u);
    // Key 2 was left empty and dropped once the dispatch ended.
    EXPECT_EQ(f.table.GetListCount(), 2u);
}

TEST(HandlerTable, ANestedDispatchOfAnotherKeyMayRemoveTheKeyThatIsRunning)
{
    TableFixture f;
    CProbe* pOuter = f.Add(1, "outer");
    f.Add(1, "outer-later");
    CProbe* pInner = f.Add(2, "inner");
    pOuter->m_fnOnCall = [&] { EXPECT_EQ(f.Dispatch(2), 1u); };
    pInner->m_fnOnCall = [&] {
        f.table.RemoveKey(1);
        // Dispatching the emptied key, now or from deeper down, calls nothing.
        EXPECT_EQ(f.Dispatch(1), 0u);
    };
    EXPECT_EQ(f.Dispatch(1), 1u);
    // inner runs whole inside outer's call, and outer-later never runs because key 1 was removed
    // under it.
    EXPECT_EQ(f.calls, (tStrings{"outer", "inner", "/inner", "/outer"}));
    EXPECT_EQ(f.destroyed, (tStrings{"outer-later", "outer"}));
    // Only key 2's list remains; key 1's emptied list is dropped when the outer dispatch ends.
    EXPECT_EQ(f.table.GetListCount(), 1u);
}

TEST(HandlerTable, ANestedDispatchOfTheSameKeyRunsItAgain)
{
    TableFixture f;
    CProbe* pFirst = f.Add(7, "first");
    f.Add(7, "second");
    int iDepth = 0;
    pFirst->m_fnOnCall = [&] {
        if (++iDepth < 3)
            f.Dispatch(7);
    };
    // Depths 1 and 2 dispatch again and depth 3 stops, so three runs nest; each run calls first
    // and second, and the outermost returns 2.
    EXPECT_EQ(f.Dispatch(7), 2u);
    EXPECT_EQ(f.calls, (tStrings{"first", "first", "first", "/first", "second", "/second", "/first", "second",
                                 "/second", "/first", "second", "/second"}));
}

TEST(HandlerTable, AReleasedHandlerWhoseDestructorAddsKeysLeavesTheWalkOverEveryKeyWhole)
{
    struct CAddsWhenDestroyed : CProbe
    {
        using CProbe::CProbe;
        // Adds its keys while being destroyed, before CProbe's destructor records the name.
        ~CAddsWhenDestroyed() override { m_fnAdd(); }
        std::function<void()> m_fnAdd;
    };
    TableFixture f;
    COwner resource;
    auto pOdd = Strong<CAddsWhenDestroyed>::Adopt(new CAddsWhenDestroyed("odd", &f.calls, &f.destroyed));
    pOdd->m_fnAdd = [&] {
        for (int iKey = 100; iKey < 200; ++iKey)
            f.Add(iKey, "late");
    };
    f.table.Add(5, std::move(pOdd), &resource);
    for (int iKey = 0; iKey < 10; ++iKey)
        f.Add(iKey, "plain", &resource);
    // 11 removed: odd plus the ten plain probes; odd's destructor adds keys 100 to 199 mid-walk,
    // and only those 100 lists survive.
    EXPECT_EQ(f.table.RemoveOwner(&resource), 11u);
    EXPECT_EQ(f.table.GetListCount(), 100u);
}

TEST(HandlerTable, RemovingAKeyOrAnOwnerOutsideADispatchDropsTheEmptyListsAtOnce)
{
    TableFixture f;
    COwner resource;
    f.Add(1, "one");
    f.Add(2, "two", &resource);
    f.Add(3, "three", &resource);
    f.Add(3, "server");
    EXPECT_EQ(f.table.RemoveKey(1), 1u);
    // The key is already gone, so 0, and nothing is created for it.
    EXPECT_EQ(f.table.RemoveKey(1), 0u);
    EXPECT_EQ(f.table.GetListCount(), 2u);
    // two and three are removed; key 2's list is dropped, key 3 keeps server.
    EXPECT_EQ(f.table.RemoveOwner(&resource), 2u);
    EXPECT_EQ(f.table.GetListCount(), 1u);
    EXPECT_EQ(f.table.RemoveAll(), 1u);
    EXPECT_EQ(f.table.GetListCount(), 0u);
    // All four probes were destroyed: one, two, three and server.
    EXPECT_EQ(f.destroyed.size(), 4u);
}
