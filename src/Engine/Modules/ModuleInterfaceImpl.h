// CModuleInterfaceImpl: what a module receives in RegisterModule. It names the
// module's namespace, hands out the factory, plain objects and the scripting
// system, logs for the module, and remembers whether the module reported an
// error while it registered.
#pragma once

#include "AdapterSupport.h"

#include <string>

namespace Lumen3D
{
class CScripting;
class ReflectedNamespace;
} // namespace Lumen3D

namespace Lumen3D::Interfaces
{

class CModuleInterfaceImpl final : public IModuleInterface
{
    LUMEN_ADAPTER_REFCOUNT

public:
    explicit CModuleInterfaceImpl(CScripting* pScripting) : m_pScripting(pScripting) {}

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    int32_t GetAPIVersion(int32_t* piMajor, int32_t* piMinor) override;
    int32_t CreateInstance(const tUUID& Id, void** ppOut) override;
    int32_t GetScripting(IScripting** ppOut) override;
    int32_t GetNamespace(IReflectedNamespace** ppOut) override;
    int32_t SetInternalName(const char* szName) override;
    int32_t Log(int32_t iLevel, const char* szText) override;
    int32_t SetError(const char* szText) override;
    const char* GetError() override;

    /// True once the module has reported an error through SetError.
    bool HasFailed() const { return m_bFailed; }
    /// The text of the module's last SetError, kept apart from the last-error text that later calls may change.
    const std::string& GetFailure() const { return m_strFailure; }

private:
    virtual ~CModuleInterfaceImpl() = default;

    CScripting* m_pScripting;
    ReflectedNamespace* m_pNamespace = nullptr;
    bool m_bFailed = false;
    std::string m_strFailure;
};

} // namespace Lumen3D::Interfaces
