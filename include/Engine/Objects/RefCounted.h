// Root classes of the object hierarchy: a polymorphic base and the atomically
// reference-counted object. The creator of an object holds its first reference.
#pragma once

#include <atomic>
#include <cstdint>

namespace Lumen3D
{

/// Polymorphic root of every engine object.
class CBase
{
public:
    virtual ~CBase() = default;
};

/// An object destroyed when its last reference is released; the count starts at 1.
class CRefCounted : public CBase
{
public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

    /// Current number of references.
    virtual int32_t GetRefCount() const { return m_iRefCount.load(std::memory_order_acquire); }
    /// Adds a reference and returns the new count.
    virtual int32_t AddRef() { return m_iRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    /// Drops a reference and returns the new count; deletes the object at zero.
    virtual int32_t Release()
    {
        // The only reference: nobody else can add one now (a plain reference count has no weak
        // side), so the atomic decrement can be skipped. Short-lived values take this path.
        if (m_iRefCount.load(std::memory_order_acquire) == 1)
        {
            delete this;
            return 0;
        }
        int32_t iCount = m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (iCount == 0)
            delete this;
        return iCount;
    }

protected:
    /// Drops a reference without any follow-up; derived classes decide what zero means.
    int32_t DecrementRef() { return m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<int32_t> m_iRefCount{1};
};

} // namespace Lumen3D
