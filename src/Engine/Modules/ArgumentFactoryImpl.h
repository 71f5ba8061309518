// CArgumentFactoryImpl: makes new script values for a module. Each value comes
// out wrapped in its own adapter with one reference for the module.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class CScripting;
}

namespace Lumen3D::Interfaces
{

// Holds no state beyond its reference count; each Create method gives the module a new value
// adapter holding one reference, which the module must release.
class CArgumentFactoryImpl final : public IArgumentFactory
{
    // The count starts at 1 for whoever creates the factory, and the Release that brings it to 0
    // deletes it.
    LUMEN_ADAPTER_REFCOUNT

public:
    CArgumentFactoryImpl() = default;

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    // Like every Create method here, returns RESULT_NULL_POINTER when ppOut is null, releasing any
    // value already made.
    int32_t CreateNull(IArgument** ppOut) override;
    int32_t CreateBoolean(IArgument** ppOut, bool bValue) override;
    int32_t CreateString(IArgument** ppOut, const char* pText, size_t uiLength) override;
    int32_t CreateStringZ(IArgument** ppOut, const char* szText) override;
    int32_t CreateObject(IArgument** ppOut, IBaseObject* pObject) override;
    int32_t CreateVector2D(IArgument** ppOut, const tVector2D& vec) override;
    int32_t CreateVector3D(IArgument** ppOut, const tVector3D& vec) override;
    int32_t CreateVector4D(IArgument** ppOut, const tVector4D& vec) override;
    int32_t CreateMatrix4x4(IArgument** ppOut, const tMatrix4x4& mat) override;
    int32_t CreateInt32(IArgument** ppOut, int32_t iValue) override;
    int32_t CreateUInt32(IArgument** ppOut, uint32_t uiValue) override;
    int32_t CreateInt64(IArgument** ppOut, int64_t iValue) override;
    int32_t CreateUInt64(IArgument** ppOut, uint64_t uiValue) override;
    int32_t CreateSingle(IArgument** ppOut, float fValue) override;
    int32_t CreateDouble(IArgument** ppOut, double dValue) override;
    int32_t CreateArray(IArgument** ppOut) override;
    int32_t CreateDictionary(IArgument** ppOut) override;
    int32_t CreateUndefined(IArgument** ppOut) override;
    int32_t CreateFunction(IArgument** ppOut, IScripting* pScripting, tModuleFunction pfnFunction,
                           void* pUserData) override;

private:
    // Private so that only Release can destroy the adapter; deleting it from outside or declaring
    // one on the stack does not compile.
    virtual ~CArgumentFactoryImpl() = default;
};

} // namespace Lumen3D::Interfaces
