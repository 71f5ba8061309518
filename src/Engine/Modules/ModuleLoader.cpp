// Loading, registering and unloading native modules, and the adaptor through
// which the engine calls their script functions.
#include "Engine/Modules/ModuleLoader.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "Engine/Script/ScriptFunction.h"
#include "Engine/Script/Scripting.h"
#include "ModuleInterfaceImpl.h"
#include "NativeStateImpl.h"
#include "ReflectedNamespaceImpl.h"

#include <dlfcn.h>

namespace Lumen3D
{

namespace
{

using tRegisterModule = void* (*)(Interfaces::IReflectedNamespace*, Interfaces::IModuleInterface*);
using tUnregisterModule = void (*)(void*);

// A module function must report failure through its state; one that returns false without a message still fails
// the call, and one that raised an error fails it whatever it returned.
bool CallModuleFunction(tPluginNativeFunction pfnEntry, CNativeState* pState, int iArgumentCount, void* pUserData)
{
    Interfaces::CNativeStateImpl State(pState);
    const bool bResult = pfnEntry(&State, iArgumentCount, pUserData);
    if (pState->m_bHasError)
        return false;
    if (!bResult)
        return pState->Error("%s", GetLastErrorText()[0] ? GetLastErrorText() : "Module function failed");
    return true;
}

// Some toolchains export C names with a leading underscore.
void* FindSymbol(void* pHandle, const char* szName)
{
    if (void* pSymbol = dlsym(pHandle, szName))
        return pSymbol;
    return dlsym(pHandle, (std::string("_") + szName).c_str());
}

const char* DisplayName(const char* szSource)
{
    const char* szName = szSource;
    for (const char* p = szSource; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            szName = p + 1;
    }
    return szName;
}

} // namespace

CModuleLoader::CModuleLoader(CScripting* pScripting) : m_pScripting(pScripting) {}

CModuleLoader::~CModuleLoader()
{
    UnloadAll();
}

bool CModuleLoader::Load(const char* szSource)
{
    if (szSource == nullptr)
        return false;
    g_pfnPluginCallAdaptor = &CallModuleFunction;
    Context* pContext = GetContext();
    const char* szName = DisplayName(szSource);
    const std::string strPath = std::string(szSource) + ".so";
    void* pHandle = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr)
    {
        if (pContext)
        {
            pContext->LogWarn("Module %s failed to load!", szName);
            pContext->LogWarn("%s", dlerror());
        }
        return false;
    }

    auto pfnRegister = reinterpret_cast<tRegisterModule>(FindSymbol(pHandle, "RegisterModule"));
    if (pfnRegister == nullptr)
    {
        if (pContext)
            pContext->LogWarn("'RegisterModule' undefined in module %s!", szName);
        dlclose(pHandle);
        return false;
    }

    ReflectedNamespace* pNamespace = nullptr;
    if (auto ppszModuleName = static_cast<const char* const*>(FindSymbol(pHandle, "MODULE_NAME")))
    {
        if (*ppszModuleName && **ppszModuleName)
            pNamespace = m_pScripting->GetRoot()->AddNamespace(*ppszModuleName);
    }

    auto* pInterface = new Interfaces::CModuleInterfaceImpl(m_pScripting);
    Interfaces::CReflectedNamespaceImpl* pNamespaceAdapter =
        pNamespace ? new Interfaces::CReflectedNamespaceImpl(pNamespace) : nullptr;
    ClearError();
    void* pRegistration = pfnRegister(pNamespaceAdapter, pInterface);
    if (pNamespaceAdapter)
        pNamespaceAdapter->Release();
    const bool bFailed = pInterface->HasFailed();
    const std::string strFailure = pInterface->GetFailure();
    pInterface->Release();
    if (bFailed)
    {
        if (pContext)
            pContext->LogWarn("Module %s failed to register: %s", szName, strFailure.c_str());
        // What the module registered before it failed may point into its code; it stays mapped so that a
        // script calling it cannot jump into an unloaded object.
        return false;
    }

    m_Modules.push_back({szName, pNamespace, pHandle, pRegistration});
    return true;
}

void CModuleLoader::UnloadAll()
{
    for (const SModuleRecord& Module : m_Modules)
    {
        if (auto pfnUnregister = reinterpret_cast<tUnregisterModule>(FindSymbol(Module.m_pHandle, "UnregisterModule")))
            pfnUnregister(Module.m_pRegistration);
    }
    for (auto it = m_Modules.rbegin(); it != m_Modules.rend(); ++it)
        dlclose(it->m_pHandle);
    m_Modules.clear();
}

} // namespace Lumen3D
