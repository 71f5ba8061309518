// CScripting: the scripting system. It owns the reflection tree (the root
// namespace "global" with its children "reflection" and "module") and knows
// the registered language VMs by the CRC-32 of their names. CScriptingVM and
// CScriptEnvironment are what each language binding implements.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Script/ReflectedNamespace.h"

#include <memory>
#include <string_view>

namespace Lumen3D
{

class Stream;
class CResource;
class CDefineHandlers;

/// One script environment (per resource and language) of a binding.
class CScriptEnvironment : public CBaseObject
{
public:
    /// Tears the environment down; its scripts' globals go with it.
    virtual void Destroy() = 0;
    /// Compiles and runs a script read from the stream; false on a compile or run-time error.
    virtual bool DoFile(Stream* pStream, const char* szChunkName) = 0;

    /// The resource whose scripts run here; null for none.
    CResource* m_pResource = nullptr;
};

/// A language binding's VM.
class CScriptingVM
{
public:
    virtual ~CScriptingVM() = default;
    /// Publishes the reflection tree into the VM; false when a class cannot be published.
    virtual bool DefineClasses() = 0;
    virtual void CollectGarbage() = 0;
    /// A new environment with one reference for the caller, or null.
    virtual CScriptEnvironment* CreateEnvironment(const char* szName) = 0;
};

class CScripting
{
public:
    static constexpr int MAX_VMS = 16;

    CScripting();
    ~CScripting();
    CScripting(const CScripting&) = delete;
    CScripting& operator=(const CScripting&) = delete;

    /// Registers a VM under the CRC-32 of its name (not owned); false when the table is full.
    bool RegisterVM(std::string_view Name, CScriptingVM* pVM);
    /// Forgets a VM that is going away; false when it was not registered.
    bool UnregisterVM(CScriptingVM* pVM);
    /// The first VM registered under that (case-sensitive) name, or null.
    CScriptingVM* GetVM(std::string_view Name) const;
    int GetVMCount() const { return m_iVMCount; }
    CScriptingVM* GetVMByIndex(int iIndex) const { return m_VMs[iIndex].m_pVM; }
    /// Asks every registered VM to collect garbage.
    void CollectGarbage();

    ReflectedNamespace* GetRoot() const { return m_pRoot.get(); }
    ReflectedNamespace* GetReflectionNamespace() const { return m_pReflection; }
    ReflectedNamespace* GetModuleNamespace() const { return m_pModule; }
    /// "Function" in "reflection": the class of callables that scripts hold as objects.
    ReflectedClass* GetFunctionClass() const { return m_pFunctionClass; }

    /// The script constants (owned by the resource manager).
    CDefineHandlers* m_pDefineHandlers = nullptr;

private:
    struct SVMEntry
    {
        uint32_t m_uiKey = 0;
        CScriptingVM* m_pVM = nullptr;
    };

    SVMEntry m_VMs[MAX_VMS];
    int m_iVMCount = 0;
    std::unique_ptr<ReflectedNamespace> m_pRoot;
    ReflectedNamespace* m_pReflection;
    ReflectedNamespace* m_pModule;
    ReflectedClass* m_pFunctionClass;
};

} // namespace Lumen3D
