// CHandlerList: the handlers of one event, command, timer, key bind or network event, in
// the order they were added, each tagged with its owner (the resource that added it; null
// for the server's own). Handlers are reference-counted and the list holds one reference
// to each.
//
// A dispatch may change the list it runs over, and these are the rules:
//  - each handler is held by a reference of the dispatch for the length of its call, so a
//    handler that removes itself, or everything of its owner, frees nothing still in use;
//  - a handler removed before its turn in a running dispatch is not called by it;
//  - a handler added during a dispatch is called from the next dispatch on, never by the
//    ones already running;
//  - dispatches nest (a handler may dispatch the same list again).
// A removed handler's reference is released at once, but its slot stays until the
// outermost dispatch ends, so the positions running dispatches hold stay valid; only then
// are the empty slots dropped. Dispatching copies nothing and allocates nothing.
//
// A keyed table of these lists is CHandlerTable (HandlerTable.h). Like the game state they
// serve, lists are used from the game thread only.
#pragma once

#include "Engine/Core/Assert.h"
#include "Engine/Objects/Strong.h"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace Lumen3D
{

template <typename T, typename TOwner = void> class CHandlerList
{
public:
    CHandlerList() = default;
    // A running dispatch holds positions in this list: it must not move.
    CHandlerList(const CHandlerList&) = delete;
    CHandlerList& operator=(const CHandlerList&) = delete;
    ~CHandlerList() { LASSERT(m_uiDepth == 0); }

    /// Appends a handler with its owner; during a dispatch it is called from the next one on.
    void Add(Strong<T> pHandler, TOwner* pOwner = nullptr)
    {
        LASSERT(pHandler);
        if (!pHandler)
            return;
        m_Entries.push_back({std::move(pHandler), pOwner});
        ++m_uiLive;
    }
    /// Handlers are handed over as owning references (Strong<T>::Adopt(new ...)), never raw.
    void Add(T* pHandler, TOwner* pOwner = nullptr) = delete;

    /// Removes every entry of a handler; false when it had none.
    bool Remove(const T* pHandler)
    {
        return RemoveIf([pHandler](const T& Handler, const TOwner*) { return &Handler == pHandler; }) != 0;
    }
    /// Removes everything an owner added (what stopping a resource does); returns how many.
    size_t RemoveOwner(const TOwner* pOwner)
    {
        return RemoveIf([pOwner](const T&, const TOwner* pEntryOwner) { return pEntryOwner == pOwner; });
    }
    /// Removes every handler; returns how many.
    size_t RemoveAll()
    {
        return RemoveIf([](const T&, const TOwner*) { return true; });
    }
    /// Removes the handlers bPick(handler, owner) picks; returns how many. bPick must not change the list.
    template <typename F> size_t RemoveIf(F&& bPick)
    {
        CDepth Depth(*this);
        size_t uiRemoved = 0;
        // By position, re-read each time: a released handler's destructor may add to the list.
        for (size_t i = 0; i < m_Entries.size(); ++i)
        {
            if (!m_Entries[i].m_pHandler || !bPick(*m_Entries[i].m_pHandler, m_Entries[i].m_pOwner))
                continue;
            Strong<T> pReleased = std::move(m_Entries[i].m_pHandler);
            --m_uiLive;
            ++m_uiEmptySlots;
            ++uiRemoved;
        }
        return uiRemoved;
    }

    /// Calls fn(handler) for each handler, in order, keeping it alive for its call; a fn that
    /// returns bool stops the dispatch by returning false. Returns how many handlers were called.
    template <typename F> size_t Dispatch(F&& fn)
    {
        CDepth Depth(*this);
        // Entries appended from here on belong to later dispatches; none are dropped before this one ends.
        const size_t uiCount = m_Entries.size();
        size_t uiCalled = 0;
        for (size_t i = 0; i < uiCount; ++i)
        {
            Strong<T> pHandler = m_Entries[i].m_pHandler;
            if (!pHandler)
                continue;
            ++uiCalled;
            if constexpr (std::is_same_v<std::invoke_result_t<F&, T&>, bool>)
            {
                if (!fn(*pHandler))
                    break;
            }
            else
                fn(*pHandler);
        }
        return uiCalled;
    }

    /// The first handler present, or null.
    T* GetFirst() const
    {
        for (const CEntry& Entry : m_Entries)
        {
            if (Entry.m_pHandler)
                return Entry.m_pHandler.Get();
        }
        return nullptr;
    }
    /// Whether a handler is present.
    bool Contains(const T* pHandler) const
    {
        for (const CEntry& Entry : m_Entries)
        {
            if (Entry.m_pHandler && Entry.m_pHandler.Get() == pHandler)
                return true;
        }
        return false;
    }
    /// How many handlers are present (removed ones not counted).
    size_t GetSize() const { return m_uiLive; }
    bool IsEmpty() const { return m_uiLive == 0; }
    /// Whether a dispatch or a removal is running over the list.
    bool IsDispatching() const { return m_uiDepth != 0; }
    /// Slots the list holds, empty ones of removed handlers included (for tests).
    size_t GetSlotCount() const { return m_Entries.size(); }

private:
    struct CEntry
    {
        Strong<T> m_pHandler; // null once removed
        TOwner* m_pOwner;
    };

    /// Counts a dispatch or removal running over the list; the outermost drops the empty slots.
    class CDepth
    {
    public:
        explicit CDepth(CHandlerList& List) : m_List(List) { ++m_List.m_uiDepth; }
        CDepth(const CDepth&) = delete;
        CDepth& operator=(const CDepth&) = delete;
        ~CDepth()
        {
            if (--m_List.m_uiDepth == 0 && m_List.m_uiEmptySlots != 0)
                m_List.DropEmptySlots();
        }

    private:
        CHandlerList& m_List;
    };

    void DropEmptySlots()
    {
        // Live entries move onto empty or moved-from slots only, so no handler is released here.
        std::erase_if(m_Entries, [](const CEntry& Entry) { return !Entry.m_pHandler; });
        m_uiEmptySlots = 0;
    }

    std::vector<CEntry> m_Entries;
    size_t m_uiLive = 0;
    size_t m_uiEmptySlots = 0;
    size_t m_uiDepth = 0;
};

} // namespace Lumen3D
