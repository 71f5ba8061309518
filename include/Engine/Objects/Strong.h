// Strong<T>: an owning reference to a reference-counted object.
#pragma once

#include "Engine/Core/Assert.h"

#include <utility>

namespace Lumen3D
{

/// Owns one reference to a T (or holds nothing).
template <typename T> class Strong
{
public:
    Strong() = default;
    Strong(std::nullptr_t) {}
    /// Takes a new reference to p.
    Strong(T* p) : m_pRef(p)
    {
        if (m_pRef)
            m_pRef->AddRef();
    }
    Strong(const Strong& other) : Strong(other.m_pRef) {}
    Strong(Strong&& other) noexcept : m_pRef(std::exchange(other.m_pRef, nullptr)) {}
    template <typename U> Strong(const Strong<U>& other) : Strong(other.Get()) {}
    /// Takes over the reference of a Strong to a derived class.
    template <typename U> Strong(Strong<U>&& other) noexcept : m_pRef(other.Detach()) {}
    ~Strong()
    {
        if (m_pRef)
            m_pRef->Release();
    }

    /// Adopts a reference the caller already owns (what Create/Clone/new return).
    static Strong Adopt(T* p)
    {
        Strong s;
        s.m_pRef = p;
        return s;
    }

    Strong& operator=(const Strong& other) { return Assign(other.m_pRef); }
    Strong& operator=(T* p) { return Assign(p); }
    Strong& operator=(Strong&& other) noexcept
    {
        if (this != &other)
        {
            T* pOld = std::exchange(m_pRef, std::exchange(other.m_pRef, nullptr));
            if (pOld)
                pOld->Release();
        }
        return *this;
    }

    T* Get() const { return m_pRef; }
    /// Gives up ownership without releasing; the caller now owns the reference.
    T* Detach() { return std::exchange(m_pRef, nullptr); }
    T* operator->() const
    {
        LASSERT(m_pRef);
        return m_pRef;
    }
    T& operator*() const { return *m_pRef; }
    explicit operator bool() const { return m_pRef != nullptr; }
    bool operator==(const T* p) const { return m_pRef == p; }

private:
    Strong& Assign(T* p)
    {
        if (p == m_pRef)
            return *this;
        if (p)
            p->AddRef();
        T* pOld = std::exchange(m_pRef, p);
        if (pOld)
            pOld->Release();
        return *this;
    }

    T* m_pRef = nullptr;
};

} // namespace Lumen3D
