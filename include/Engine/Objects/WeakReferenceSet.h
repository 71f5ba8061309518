// CWeakReferenceSet: the addresses of the weak pointers that refer to one object.
// Most objects have none or a few, so the first ones live inline and registering
// them allocates nothing; a larger set spills into a hash set.
#pragma once

#include <array>
#include <memory>
#include <unordered_set>

namespace Lumen3D
{

class CWeakReferenceSet
{
public:
    /// Adds an address; adding one that is present keeps one entry.
    void Insert(void** ppRef);
    /// Removes an address; unknown addresses are ignored.
    void Erase(void** ppRef);
    /// Sets every registered pointer to null and empties the set.
    void ClearAll();
    size_t GetSize() const;

private:
    static constexpr size_t INLINE_COUNT = 4;

    std::array<void**, INLINE_COUNT> m_Inline{};
    size_t m_uiInlineCount = 0;
    std::unique_ptr<std::unordered_set<void**>> m_pOverflow;
};

} // namespace Lumen3D
