// Helpers shared by the adapters of the module boundary: handing an interface
// out through an out pointer, and the plain reference count every adapter
// keeps (modules are called on the main thread only, so it is not atomic).
#pragma once

#include "ModuleSDK/Lumen3DModule.h"

namespace Lumen3D::Interfaces
{

/// Stores the interface with a new reference in the out pointer.
inline int32_t HandOut(void** ppOut, IUnknown* pInterface)
{
    pInterface->AddRef();
    *ppOut = pInterface;
    return RESULT_OK;
}

/// Hands out an adapter that was just made with its first reference for the receiver.
template <typename T> int32_t HandOver(T** ppOut, T* pInterface)
{
    *ppOut = pInterface;
    return RESULT_OK;
}

} // namespace Lumen3D::Interfaces

// The count operations of an adapter: its last release deletes it.
#define LUMEN_ADAPTER_REFCOUNT                                                                                         \
public:                                                                                                                \
    int32_t AddRef() override                                                                                          \
    {                                                                                                                  \
        return ++m_iAdapterRefs;                                                                                       \
    }                                                                                                                  \
    int32_t Release() override                                                                                         \
    {                                                                                                                  \
        int32_t iCount = --m_iAdapterRefs;                                                                             \
        if (iCount == 0)                                                                                               \
            delete this;                                                                                               \
        return iCount;                                                                                                 \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    int32_t m_iAdapterRefs = 1;
