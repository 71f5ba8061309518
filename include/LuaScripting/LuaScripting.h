// CLuaScripting: the Lua 5.3 binding. It owns the one Lua state of the
// process, publishes the reflection tree into it, makes a sandboxed
// environment per resource and keeps the stack of environments whose code is
// running. Every native closure it registers finds it again through the
// state's extra space. It registers itself with the scripting system as "Lua";
// the scripting system (and its reflection tree) must outlive it.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/Scripting.h"
#include "LuaScripting/LuaStateHandle.h"

#include <cstdint>

namespace Lumen3D
{

class CLuaScriptEnvironment;
class CLuaClassData;

/// One protected call's environment on the active-environment stack; lives on the C++ stack of that call.
struct SLuaActivation
{
    CLuaScriptEnvironment* m_pEnvironment = nullptr;
    SLuaActivation* m_pPrevious = nullptr;
};

class CLuaScripting final : public CScriptingVM
{
public:
    /// The name the binding registers under; its CRC-32 is the VM key.
    static constexpr const char* VM_NAME = "Lua";

    /// Creates the state with the standard libraries (minus what scripts must not reach) and registers as "Lua".
    explicit CLuaScripting(CScripting* pScripting);
    /// Closes the state, drops the per-class data from the reflection tree and unregisters.
    ~CLuaScripting() override;
    CLuaScripting(const CLuaScripting&) = delete;
    CLuaScripting& operator=(const CLuaScripting&) = delete;

    /// Publishes every class of the tree not yet published (bases first); false when one cannot be.
    bool DefineClasses() override;
    /// A full collection.
    void CollectGarbage() override;
    /// A new environment (one reference for the caller), or null when it cannot be built.
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    /// The binding a state (or any of its threads) belongs to.
    static CLuaScripting* FromState(lua_State* L);

    lua_State* GetState() const { return m_pState; }
    CScripting* GetScripting() const { return m_pScripting; }
    uint32_t GetVMKey() const { return m_uiVMKey; }
    CLuaStateHandle* GetHandle() const { return m_pHandle.Get(); }
    /// True while the state is being closed; nothing may call into it then.
    bool IsClosing() const { return m_bClosing; }

    /// The environment of the Lua code running now (the top of the stack), or null.
    CLuaScriptEnvironment* GetCurrentEnvironment() const
    {
        return m_pActivation ? m_pActivation->m_pEnvironment : nullptr;
    }
    int GetActivationDepth() const { return m_iActivationCount; }
    /// Puts an activation on top of the active-environment stack.
    void PushActivation(SLuaActivation& Activation);
    /// Takes the top activation off again.
    void PopActivation(SLuaActivation& Activation);

    /// The class data of a published class, or null.
    CLuaClassData* GetClassData(const ReflectedClass* pClass) const;
    /// The class data used for objects whose class is not published (or have none).
    CLuaClassData* GetUntypedClassData() const { return m_pUntypedClass; }
    /// Registry references of the binding's shared metatables.
    int GetWeakMetatable() const { return m_iWeakMetatable; }
    int GetFunctionMetatable() const { return m_iFunctionMetatable; }

private:
    bool PublishClass(ReflectedClass* pClass);
    void RemoveClassData(const ReflectedNamespace* pNamespace);

    CScripting* m_pScripting;
    lua_State* m_pState = nullptr;
    SLuaActivation* m_pActivation = nullptr;
    int m_iActivationCount = 0;
    uint32_t m_uiVMKey;
    Strong<CLuaStateHandle> m_pHandle;
    CLuaClassData* m_pUntypedClass = nullptr;
    int m_iWeakMetatable = -1;
    int m_iFunctionMetatable = -1;
    bool m_bClosing = false;
};

} // namespace Lumen3D
