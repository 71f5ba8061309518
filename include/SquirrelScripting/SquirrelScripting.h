// CSqScripting: the Squirrel 3 binding. It owns the one Squirrel VM of the
// process, publishes the reflection tree into it, gives every resource an
// environment on a VM thread of its own and keeps the stack of environments
// whose code is running. Every native closure finds it again through the
// VM's shared foreign pointer, which threads scripts create share too. It
// registers itself with the scripting system as "Squirrel"; the scripting
// system (and its reflection tree) must outlive it.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/Scripting.h"
#include "SquirrelScripting/SquirrelStrongReference.h"
#include "SquirrelScripting/SquirrelVMHandle.h"

#include <Squirrel/squirrel.h>
#include <cstdint>

namespace Lumen3D
{

class CSqScriptEnvironment;

/// One protected run's environment on the active-environment stack; lives on the C++ stack of that run.
struct SSqActivation
{
    CSqScriptEnvironment* m_pEnvironment = nullptr;
    SSqActivation* m_pPrevious = nullptr;
};

class CSqScripting final : public CScriptingVM
{
public:
    /// The name the binding registers under; its CRC-32 is the VM key.
    static constexpr const char* VM_NAME = "Squirrel";
    /// Initial stack slots of the root VM and of every environment's thread.
    static constexpr SQInteger STACK_SIZE = 1024;

    /// Creates the VM with the standard libraries (minus what scripts must not reach) and registers as "Squirrel".
    explicit CSqScripting(CScripting* pScripting);
    /// Releases the environments' threads, closes the VM, drops the class data and unregisters.
    ~CSqScripting() override;
    CSqScripting(const CSqScripting&) = delete;
    CSqScripting& operator=(const CSqScripting&) = delete;

    /// Publishes every class of the tree not yet published; false when a base class is unpublished.
    bool DefineClasses() override;
    /// A full collection.
    void CollectGarbage() override;
    /// A new environment (one reference for the caller), or null when it cannot be built.
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    /// The binding any thread of its VM belongs to.
    static CSqScripting* FromVM(HSQUIRRELVM v) { return static_cast<CSqScripting*>(sq_getsharedforeignptr(v)); }

    HSQUIRRELVM GetVM() const { return m_pVM; }
    CScripting* GetScripting() const { return m_pScripting; }
    uint32_t GetVMKey() const { return m_uiVMKey; }
    CSqVMHandle* GetHandle() const { return m_pHandle.Get(); }

    /// The environment of the Squirrel code running now (the top of the stack), or null.
    CSqScriptEnvironment* GetCurrentEnvironment() const
    {
        return m_pActivation ? m_pActivation->m_pEnvironment : nullptr;
    }
    int GetActivationDepth() const { return m_iActivationCount; }
    void PushActivation(SSqActivation& Activation);
    void PopActivation(SSqActivation& Activation);

    /// The class object reference of a published class (also its type tag), or null.
    tSquirrelStrongReference* GetClassData(const ReflectedClass* pClass) const;

    /// Pushes the VM's own constant table, the one every environment's constant table starts from.
    void PushBaseConstants(HSQUIRRELVM v) const { m_BaseConstants.Push(v); }

    /// The binding's list of live environments.
    void LinkEnvironment(CSqScriptEnvironment* pEnvironment);
    void UnlinkEnvironment(CSqScriptEnvironment* pEnvironment);
    int GetEnvironmentCount() const { return m_iEnvironmentCount; }

private:
    bool PublishClass(ReflectedClass* pClass);
    bool PublishNamespaceClasses(const ReflectedNamespace* pNamespace);
    void RemoveClassData(const ReflectedNamespace* pNamespace);

    CScripting* m_pScripting;
    HSQUIRRELVM m_pVM = nullptr;
    SSqActivation* m_pActivation = nullptr;
    int m_iActivationCount = 0;
    CSqScriptEnvironment* m_pFirstEnvironment = nullptr;
    CSqScriptEnvironment* m_pLastEnvironment = nullptr;
    int m_iEnvironmentCount = 0;
    uint32_t m_uiVMKey;
    Strong<CSqVMHandle> m_pHandle;
    tSquirrelStrongReference m_BaseConstants;
};

} // namespace Lumen3D
