// CDefineHandlersImpl: the script constants as a module sees them. It borrows
// the collection: the resource manager that owns it outlives every module.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class CDefineHandlers;
}

namespace Lumen3D::Interfaces
{

class CDefineHandlersImpl final : public IDefineHandlers
{
    LUMEN_ADAPTER_REFCOUNT

public:
    explicit CDefineHandlersImpl(CDefineHandlers* pDefines) : m_pDefines(pDefines) {}

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    int32_t DefineSigned(const char* szName, int32_t iValue) override;
    int32_t DefineUnsigned(const char* szName, uint32_t uiValue) override;

private:
    virtual ~CDefineHandlersImpl() = default;

    CDefineHandlers* m_pDefines;
};

} // namespace Lumen3D::Interfaces
