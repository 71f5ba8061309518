// CHandlerTable: handler lists by key (the name hash of a command or event, a key code,
// a network event id). Events keep many handlers under one key; commands keep one, which
// their dispatcher checks before adding. Every list keeps the re-entry rules of
// CHandlerList, and the table adds its own: a list stays where it is while anything runs
// on the table, so a dispatch of one key survives handlers that add keys, remove keys
// (their own included) or remove everything of an owner across all keys. Lists left empty
// are dropped when the outermost dispatch or removal on the table ends.
//
// A std::map rather than a hash map: a walk over the table (removing an owner) may run a
// released handler's destructor, and whatever that adds keeps every iterator of a map
// valid, where a hash map could rehash under the walk.
#pragma once

#include "Engine/Objects/HandlerList.h"

#include <map>

namespace Lumen3D
{

template <typename TKey, typename T, typename TOwner = void> class CHandlerTable
{
public:
    using tList = CHandlerList<T, TOwner>;

    CHandlerTable() = default;
    CHandlerTable(const CHandlerTable&) = delete;
    CHandlerTable& operator=(const CHandlerTable&) = delete;
    ~CHandlerTable() { LASSERT(m_uiDepth == 0); }

    /// Appends a handler to the list of a key; during a dispatch it is called from the next one on.
    void Add(const TKey& Key, Strong<T> pHandler, TOwner* pOwner = nullptr)
    {
        m_Lists[Key].Add(std::move(pHandler), pOwner);
    }
    /// Handlers are handed over as owning references (Strong<T>::Adopt(new ...)), never raw.
    void Add(const TKey& Key, T* pHandler, TOwner* pOwner = nullptr) = delete;

    /// The handlers of a key, or null when it has none.
    const tList* Find(const TKey& Key) const
    {
        auto it = m_Lists.find(Key);
        return it == m_Lists.end() || it->second.IsEmpty() ? nullptr : &it->second;
    }
    /// The first handler of a key, or null.
    T* FindFirst(const TKey& Key) const
    {
        const tList* pList = Find(Key);
        return pList ? pList->GetFirst() : nullptr;
    }

    /// Removes a handler from the list of a key; false when it was not there.
    bool Remove(const TKey& Key, const T* pHandler)
    {
        return RemoveFromKey(Key, [pHandler](tList& List) { return List.Remove(pHandler) ? 1u : 0u; }) != 0;
    }
    /// Removes the handlers of a key that bPick(handler, owner) picks; returns how many.
    template <typename F> size_t RemoveIf(const TKey& Key, F&& bPick)
    {
        return RemoveFromKey(Key, [&bPick](tList& List) { return List.RemoveIf(bPick); });
    }
    /// Removes every handler of a key; returns how many.
    size_t RemoveKey(const TKey& Key)
    {
        return RemoveFromKey(Key, [](tList& List) { return List.RemoveAll(); });
    }
    /// Removes everything an owner added under any key (what stopping a resource does); returns how many.
    size_t RemoveOwner(const TOwner* pOwner)
    {
        return RemoveFromEveryKey([pOwner](tList& List) { return List.RemoveOwner(pOwner); });
    }
    /// Removes every handler under every key; returns how many.
    size_t RemoveAll()
    {
        return RemoveFromEveryKey([](tList& List) { return List.RemoveAll(); });
    }

    /// Dispatches the list of a key (see CHandlerList::Dispatch); returns how many handlers were called.
    template <typename F> size_t Dispatch(const TKey& Key, F&& fn)
    {
        auto it = m_Lists.find(Key);
        if (it == m_Lists.end())
            return 0;
        CDepth Depth(*this);
        return it->second.Dispatch(std::forward<F>(fn));
    }

    /// Calls fn(key, list) for every key that has handlers, in key order; fn must not change the table.
    template <typename F> void ForEachList(F&& fn) const
    {
        for (const auto& [Key, List] : m_Lists)
        {
            if (!List.IsEmpty())
                fn(Key, List);
        }
    }

    /// Lists the table holds, empty ones waiting to be dropped included (for tests).
    size_t GetListCount() const { return m_Lists.size(); }

private:
    /// Counts dispatches and removals running on the table; the outermost drops the empty lists.
    class CDepth
    {
    public:
        explicit CDepth(CHandlerTable& Table) : m_Table(Table) { ++m_Table.m_uiDepth; }
        CDepth(const CDepth&) = delete;
        CDepth& operator=(const CDepth&) = delete;
        ~CDepth()
        {
            if (--m_Table.m_uiDepth == 0 && m_Table.m_bDropEmptyLists)
                m_Table.DropEmptyLists();
        }

    private:
        CHandlerTable& m_Table;
    };

    template <typename F> size_t RemoveFromKey(const TKey& Key, F&& fnRemove)
    {
        auto it = m_Lists.find(Key);
        if (it == m_Lists.end())
            return 0;
        size_t uiRemoved;
        {
            CDepth Depth(*this);
            uiRemoved = fnRemove(it->second);
        }
        // The walk above may have run destructors that changed the table: look the key up again.
        if (uiRemoved != 0)
        {
            if (m_uiDepth != 0)
                m_bDropEmptyLists = true;
            else if (auto itAgain = m_Lists.find(Key); itAgain != m_Lists.end() && itAgain->second.IsEmpty())
                m_Lists.erase(itAgain);
        }
        return uiRemoved;
    }

    template <typename F> size_t RemoveFromEveryKey(F&& fnRemove)
    {
        CDepth Depth(*this);
        size_t uiRemoved = 0;
        for (auto& [Key, List] : m_Lists)
            uiRemoved += fnRemove(List);
        if (uiRemoved != 0)
            m_bDropEmptyLists = true;
        return uiRemoved;
    }

    void DropEmptyLists()
    {
        m_bDropEmptyLists = false;
        std::erase_if(m_Lists,
                      [](const auto& Entry)
                      {
                          LASSERT(!Entry.second.IsDispatching());
                          return Entry.second.IsEmpty();
                      });
    }

    std::map<TKey, tList> m_Lists;
    size_t m_uiDepth = 0;
    bool m_bDropEmptyLists = false;
};

} // namespace Lumen3D
