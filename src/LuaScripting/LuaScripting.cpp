// The Lua state and the binding's side of the scripting system: state
// creation and shutdown, publication of the classes, environments.
#include "LuaScripting/LuaScripting.h"

#include "Engine/Core/Assert.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Script/ReflectedClass.h"
#include "LuaClassData.h"
#include "LuaFunctionValue.h"
#include "LuaLibrary.h"
#include "LuaProtectedCall.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaWatchdog.h"

#include <cstring>
#include <lua.hpp>
#include <vector>

namespace Lumen3D
{

namespace
{

// Carries the class data through ProtectedNative's untyped pointer.
struct SPublishRequest
{
    CLuaClassData* m_pData;
};

bool PublishClassTable(lua_State* L, void* pData)
{
    // Publishing makes Lua API calls that can raise, hence it only runs through ProtectedNative.
    static_cast<SPublishRequest*>(pData)->m_pData->Publish(L);
    return true;
}

bool CollectAll(lua_State* L, void*)
{
    // A full collection runs finalisers, which can raise, so this too runs protected.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return true;
}

// Runs protected: the binding's shared metatables.
bool CreateMetatables(lua_State* L, void* pData)
{
    // Two registry references come out: [0] the weak-mode metatable, [1] the metatable of function
    // values.
    auto* pRefs = static_cast<int*>(pData);
    // The lookup tables of objects hold their userdata weakly as key and as value.
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    pRefs[0] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, FunctionValueFinalise);
    lua_setfield(L, -2, "__gc");
    pRefs[1] = luaL_ref(L, LUA_REGISTRYINDEX);
    return true;
}

} // namespace

// m_uiVMKey is the key under which this binding's data is stored on each reflected class.
CLuaScripting::CLuaScripting(CScripting* pScripting) : m_pScripting(pScripting), m_uiVMKey(HashName(VM_NAME, false))
{
    m_pState = luaL_newstate();
    // The handle exists even when the state could not be made, so references can always ask it for
    // the state.
    m_pHandle = Strong<CLuaStateHandle>::Adopt(new CLuaStateHandle(m_pState));
    if (m_pState)
    {
        CLuaScripting* pThis = this;
        // The binding's address goes in the state's extra space, which FromState reads back;
        // threads created from this state start with a copy of that space.
        memcpy(lua_getextraspace(m_pState), &pThis, sizeof(pThis));
        InstallWatchdog(m_pState);
        int rgiRefs[2] = {LUA_REFNIL, LUA_REFNIL};
        // The metatables are made only after the libraries opened; either failure closes the state
        // and invalidates the handle, so references see no state.
        if (!ProtectedNative(m_pState, OpenStandardLibraries, nullptr) ||
            !ProtectedNative(m_pState, CreateMetatables, rgiRefs))
        {
            lua_close(m_pState);
            m_pState = nullptr;
            m_pHandle->Invalidate();
        }
        else
        {
            m_iWeakMetatable = rgiRefs[0];
            m_iFunctionMetatable = rgiRefs[1];
            // Class data with neither a reflected class nor a base.
            m_pUntypedClass = new CLuaClassData(nullptr, nullptr);
            SPublishRequest Request{m_pUntypedClass};
            ProtectedNative(m_pState, PublishClassTable, &Request);
            lua_gc(m_pState, LUA_GCCOLLECT, 0);
        }
    }
    // Registered even when the state failed; the methods below check m_pState.
    m_pScripting->RegisterVM(VM_NAME, this);
}

CLuaScripting::~CLuaScripting()
{
    m_pScripting->UnregisterVM(this);
    if (m_pState)
    {
        // Finalisers release every object scripts still hold while the state can still run them.
        m_bClosing = true;
        // With m_bClosing set, CreateEnvironment, DefineClasses and CollectGarbage refuse to run
        // from the finalisers lua_close triggers.
        lua_close(m_pState);
        m_pState = nullptr;
    }
    m_pHandle->Invalidate();
    // Class data is dropped from the reflected classes only after the state is closed.
    RemoveClassData(m_pScripting->GetRoot());
    // The untyped class data is attached to no reflected class, so it is deleted here directly.
    delete m_pUntypedClass;
}

CLuaScripting* CLuaScripting::FromState(lua_State* L)
{
    CLuaScripting* pBinding;
    // memcpy reads the pointer out of the byte area without assuming its alignment or type.
    memcpy(&pBinding, lua_getextraspace(L), sizeof(pBinding));
    return pBinding;
}

void CLuaScripting::PushActivation(SLuaActivation& Activation)
{
    // Activations form a stack linked through the callers' own records; each push must be matched
    // by a pop of the same record, in reverse order.
    Activation.m_pPrevious = m_pActivation;
    m_pActivation = &Activation;
    ++m_iActivationCount;
}

void CLuaScripting::PopActivation(SLuaActivation& Activation)
{
    LASSERT(m_pActivation == &Activation);
    m_pActivation = Activation.m_pPrevious;
    --m_iActivationCount;
}

CLuaClassData* CLuaScripting::GetClassData(const ReflectedClass* pClass) const
{
    return pClass ? static_cast<CLuaClassData*>(pClass->GetBindingData(m_uiVMKey)) : nullptr;
}

bool CLuaScripting::PublishClass(ReflectedClass* pClass)
{
    // Returning early for published classes also keeps a base shared by several classes from being
    // published twice.
    if (GetClassData(pClass))
        return true;
    CLuaClassData* pBase = nullptr;
    if (ReflectedClass* pBaseClass = pClass->GetBaseClass())
    {
        // Base first, so its data exists to be handed to the derived class; a base that fails
        // fails every class derived from it.
        if (!PublishClass(pBaseClass))
            return false;
        pBase = GetClassData(pBaseClass);
    }
    auto* pData = new CLuaClassData(pClass, pBase);
    SPublishRequest Request{pData};
    // If publishing fails, AddBindingData is not tried; either failure deletes the data.
    if (!ProtectedNative(m_pState, PublishClassTable, &Request) ||
        !pClass->AddBindingData(m_uiVMKey, CLuaClassData::Destroy, pData))
    {
        delete pData;
        return false;
    }
    return true;
}

bool CLuaScripting::DefineClasses()
{
    if (m_pState == nullptr || m_bClosing)
        return false;
    // Every namespace's classes in registration order; PublishClass puts a base class (wherever
    // it lives in the tree) before the classes derived from it.
    bool bResult = true;
    std::vector<const ReflectedNamespace*> Pending{m_pScripting->GetRoot()};
    // Pending grows inside the loop, so it is walked by index, since push_back may reallocate.
    // Namespaces go breadth-first: the root, its children, then theirs.
    for (size_t i = 0; i < Pending.size(); ++i)
    {
        for (const auto& pClass : Pending[i]->GetClasses())
            bResult = PublishClass(pClass.get()) && bResult;
        for (const auto& pChild : Pending[i]->GetNamespaces())
            Pending.push_back(pChild.get());
    }
    return bResult;
}

void CLuaScripting::RemoveClassData(const ReflectedNamespace* pNamespace)
{
    for (const auto& pClass : pNamespace->GetClasses())
        pClass->RemoveBindingData(m_uiVMKey);
    for (const auto& pChild : pNamespace->GetNamespaces())
        RemoveClassData(pChild.get());
}

// Skipped while closing or when the stack has no room for the protected call.
void CLuaScripting::CollectGarbage()
{
    // Finalisers scripts set run during the collection, and their errors are raised from it.
    if (m_pState && !m_bClosing && lua_checkstack(m_pState, LUA_MINSTACK))
        ProtectedNative(m_pState, CollectAll, nullptr);
}

CScriptEnvironment* CLuaScripting::CreateEnvironment(const char* szName)
{
    if (m_pState == nullptr || m_bClosing)
        return nullptr;
    auto* pEnvironment = new CLuaScriptEnvironment(this, szName);
    if (!pEnvironment->Create())
    {
        // A failed environment is released rather than deleted.
        pEnvironment->Release();
        return nullptr;
    }
    return pEnvironment;
}

} // namespace Lumen3D
