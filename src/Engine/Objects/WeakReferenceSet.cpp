// The weak-reference registry of an object.
#include "Engine/Objects/WeakReferenceSet.h"

#include <algorithm>

namespace Lumen3D
{

// Each entry is the address of a pointer that ClearAll later nulls. An entry already among the
// inline slots is ignored. Once the overflow set exists, every new entry goes there even if inline
// slots have been freed, and the set drops duplicates itself.
void CWeakReferenceSet::Insert(void** ppRef)
{
    auto end = m_Inline.begin() + m_uiInlineCount;
    if (std::find(m_Inline.begin(), end, ppRef) != end)
        return;
    if (m_pOverflow)
    {
        m_pOverflow->insert(ppRef);
        return;
    }
    if (m_uiInlineCount < INLINE_COUNT)
    {
        m_Inline[m_uiInlineCount++] = ppRef;
        return;
    }
    m_pOverflow = std::make_unique<std::unordered_set<void**>>();
    m_pOverflow->insert(ppRef);
}

void CWeakReferenceSet::Erase(void** ppRef)
{
    auto end = m_Inline.begin() + m_uiInlineCount;
    auto it = std::find(m_Inline.begin(), end, ppRef);
    // Removal moves the last inline entry into the hole, so inline order is not kept.
    if (it != end)
    {
        *it = m_Inline[--m_uiInlineCount];
        return;
    }
    if (m_pOverflow)
        m_pOverflow->erase(ppRef);
}

// Every registered pointer is set to null and the set is emptied, overflow storage included.
void CWeakReferenceSet::ClearAll()
{
    for (size_t i = 0; i < m_uiInlineCount; ++i)
        *m_Inline[i] = nullptr;
    m_uiInlineCount = 0;
    if (m_pOverflow)
    {
        for (void** ppRef : *m_pOverflow)
            *ppRef = nullptr;
        m_pOverflow.reset();
    }
}

size_t CWeakReferenceSet::GetSize() const
{
    return m_uiInlineCount + (m_pOverflow ? m_pOverflow->size() : 0);
}

} // namespace Lumen3D
