// CFunctionImpl: a callable script function as a module sees it. It holds a
// reference to the function, so a module may keep a script's callback and call
// it later from the main thread.
#pragma once

#include "AdapterSupport.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"

namespace Lumen3D::Interfaces
{

class CFunctionImpl final : public IFunction
{
    LUMEN_ADAPTER_REFCOUNT

public:
    explicit CFunctionImpl(CFunction* pFunction) : m_pFunction(pFunction) {}

    /// Answers IFunction, and IBaseObject through the function's object adapter.
    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    int32_t Call(IArray* pArguments, IArray* pResults) override;

private:
    virtual ~CFunctionImpl() = default;

    Strong<CFunction> m_pFunction;
};

} // namespace Lumen3D::Interfaces
