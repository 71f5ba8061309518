// CReflectedClassImpl: a class of the reflection tree as a module sees it. It
// borrows the class: the tree outlives every module.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class ReflectedClass;
}

namespace Lumen3D::Interfaces
{

class CReflectedClassImpl final : public IReflectedClass
{
    LUMEN_ADAPTER_REFCOUNT

public:
    explicit CReflectedClassImpl(ReflectedClass* pClass) : m_pClass(pClass) {}
    /// The engine class behind a module's interface pointer, or null when it is none of ours.
    static ReflectedClass* ClassOf(IReflectedClass* pClass);

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    const char* GetName() override;
    int32_t Clear() override;
    int32_t IsA(IReflectedClass* pOther) override;
    int32_t RegisterConstructor(const char* szTypeString, tModuleFunction pfnFunction, void* pUserData) override;
    int32_t RegisterClone(tModuleFunction pfnFunction, void* pUserData) override;
    int32_t RegisterMove(tModuleFunction pfnFunction, void* pUserData) override;
    int32_t RegisterToString(tModuleFunction pfnFunction, void* pUserData) override;
    int32_t RegisterFunction(const char* szName, const char* szTypeString, tModuleFunction pfnFunction,
                             void* pUserData) override;
    int32_t AddProperty(void* pUserData, const char* szName, int32_t iType, tModuleFunction pfnGetter,
                        tModuleFunction pfnSetter) override;

private:
    virtual ~CReflectedClassImpl() = default;

    ReflectedClass* m_pClass;
};

} // namespace Lumen3D::Interfaces
