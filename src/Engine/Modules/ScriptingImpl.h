// CScriptingImpl: the scripting system as a module sees it. It borrows the
// system: the resource manager that owns it outlives every module.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class CScripting;
}

namespace Lumen3D::Interfaces
{

class CScriptingImpl final : public IScripting
{
    LUMEN_ADAPTER_REFCOUNT

public:
    explicit CScriptingImpl(CScripting* pScripting) : m_pScripting(pScripting) {}
    /// The engine scripting system behind a module's interface pointer, or null when it is none of ours.
    static CScripting* ScriptingOf(IScripting* pScripting);

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    int32_t GetGlobal(IReflectedNamespace** ppOut) override;
    int32_t CollectGarbage() override;
    int32_t GetDefineHandlers(IDefineHandlers** ppOut) override;

private:
    virtual ~CScriptingImpl() = default;

    CScripting* m_pScripting;
};

} // namespace Lumen3D::Interfaces
