// Weak<T>: a non-owning reference to a CBaseObject that reads as empty once the
// object has been destroyed.
#pragma once

#include "Engine/Objects/BaseObject.h"

namespace Lumen3D
{

/// Refers to a T without keeping it alive; emptied when the T is destroyed.
template <typename T> class Weak
{
public:
    Weak() = default;
    Weak(T* p) { Set(p); }
    Weak(const Weak& other) { Set(other.Get()); }
    Weak& operator=(const Weak& other)
    {
        Set(other.Get());
        return *this;
    }
    Weak& operator=(T* p)
    {
        Set(p);
        return *this;
    }
    ~Weak() { Set(nullptr); }

    T* Get() const { return static_cast<T*>(static_cast<CBaseObject*>(m_pRef)); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return m_pRef != nullptr; }

private:
    void Set(T* p)
    {
        void* pNew = p ? static_cast<void*>(static_cast<CBaseObject*>(p)) : nullptr;
        if (pNew == m_pRef)
            return;
        if (m_pRef)
            static_cast<CBaseObject*>(m_pRef)->RemoveReference(&m_pRef);
        m_pRef = pNew;
        if (m_pRef)
            static_cast<CBaseObject*>(m_pRef)->CreateReference(&m_pRef);
    }

    // Stored as the CBaseObject address, so the object can null it without knowing T.
    void* m_pRef = nullptr;
};

} // namespace Lumen3D
