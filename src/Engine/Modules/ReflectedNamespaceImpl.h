// CReflectedNamespaceImpl: a namespace of the reflection tree as a module sees
// it. It borrows the namespace: the tree outlives every module.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class ReflectedNamespace;
}

namespace Lumen3D::Interfaces
{

// Instances must be made with new, because the destructor is private: neither a stack frame nor
// outside code can destroy one directly.
class CReflectedNamespaceImpl final : public IReflectedNamespace
{
    LUMEN_ADAPTER_REFCOUNT

public:
    // Borrows the namespace and never deletes it; several adaptors may wrap the same namespace at
    // once.
    explicit CReflectedNamespaceImpl(ReflectedNamespace* pNamespace) : m_pNamespace(pNamespace) {}

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    int32_t Clear() override;
    int32_t GetNamespace(const char* szName, IReflectedNamespace** ppOut) override;
    int32_t AddNamespace(const char* szName, IReflectedNamespace** ppOut) override;
    int32_t RegisterFunction(const char* szName, const char* szTypeString, tModuleFunction pfnFunction,
                             void* pUserData) override;
    int32_t AddProperty(void* pUserData, const char* szName, int32_t iType, tModuleFunction pfnGetter,
                        tModuleFunction pfnSetter) override;
    int32_t NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pBaseClass) override;
    const char* GetName() override;

private:
    virtual ~CReflectedNamespaceImpl() = default;

    // Every method dereferences this without a null check, so it must be valid from construction
    // on.
    ReflectedNamespace* m_pNamespace;
};

} // namespace Lumen3D::Interfaces
