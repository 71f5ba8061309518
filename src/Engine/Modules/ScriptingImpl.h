// CScriptingImpl and CDefineHandlersImpl: the scripting system and its script
// constants as a module sees them. Both borrow what they stand for; the
// resource manager that owns them outlives every module.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class CScripting;
class CDefineHandlers;
} // namespace Lumen3D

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
