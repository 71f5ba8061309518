// The module's own interface: naming, instances, logging and errors.
#include "ModuleInterfaceImpl.h"

#include "ArgumentFactoryImpl.h"
#include "BaseObjectImpl.h"
#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Core/LogType.h"
#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/Scripting.h"
#include "ReflectedNamespaceImpl.h"
#include "ScriptingImpl.h"

namespace Lumen3D::Interfaces
{

int32_t CModuleInterfaceImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IModuleInterface::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

int32_t CModuleInterfaceImpl::GetAPIVersion(int32_t* piMajor, int32_t* piMinor)
{
    // Both outputs are required, and neither is written when one of them is null.
    if (piMajor == nullptr || piMinor == nullptr)
        return RESULT_NULL_POINTER;
    *piMajor = MODULE_API_VERSION_MAJOR;
    *piMinor = MODULE_API_VERSION_MINOR;
    return RESULT_OK;
}

int32_t CModuleInterfaceImpl::CreateInstance(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // Each call makes a new factory, and the caller receives it through HandOver.
    if (Id == IArgumentFactory::IID)
        return HandOver<void>(ppOut, static_cast<IArgumentFactory*>(new CArgumentFactoryImpl()));
    if (Id == IBaseObject::IID)
    {
        // The adapter holds the object's only reference until a script or value takes one.
        Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(new CBaseObject());
        // For takes its own reference on the object before pObject drops the adopted one on
        // return, so the count never falls to zero in between.
        return HandOver<void>(ppOut, static_cast<IBaseObject*>(CBaseObjectImpl::For(pObject.Get())));
    }
    return RESULT_NOT_FOUND;
}

int32_t CModuleInterfaceImpl::GetScripting(IScripting** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // Each call makes a new scripting adapter over the same engine scripting system.
    return HandOver<IScripting>(ppOut, new CScriptingImpl(m_pScripting));
}

int32_t CModuleInterfaceImpl::GetNamespace(IReflectedNamespace** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // m_pNamespace is set only by SetInternalName, so this refuses until the module has named
    // itself.
    if (m_pNamespace == nullptr)
    {
        Lumen3D::SetError("Module not registered");
        return RESULT_REFUSED;
    }
    return HandOver<IReflectedNamespace>(ppOut, new CReflectedNamespaceImpl(m_pNamespace));
}

int32_t CModuleInterfaceImpl::SetInternalName(const char* szName)
{
    if (szName == nullptr)
        return RESULT_NULL_POINTER;
    // Naming is allowed once. A second call fails with an error and keeps the first namespace.
    if (m_pNamespace)
    {
        Lumen3D::SetError("Module already registered");
        return RESULT_REFUSED;
    }
    m_pNamespace = m_pScripting->GetRoot()->AddNamespace(szName);
    return RESULT_OK;
}

int32_t CModuleInterfaceImpl::Log(int32_t iLevel, const char* szText)
{
    if (szText == nullptr)
        return RESULT_NULL_POINTER;
    // Levels outside the engine's log types are rejected before the cast to eLogType.
    if (iLevel < LOGTYPE_PLAIN || iLevel > LOGTYPE_CRITICAL)
        return RESULT_OUT_OF_RANGE;
    if (Context* pContext = GetContext())
        pContext->LogMessage(static_cast<eLogType>(iLevel), "%s", szText);
    return RESULT_OK;
}

int32_t CModuleInterfaceImpl::SetError(const char* szText)
{
    // The flag is never cleared, so a single SetError marks the whole registration as failed even
    // if the module carries on.
    m_bFailed = true;
    // A null text still counts as a failure, with an empty message.
    m_strFailure = szText ? szText : "";
    Lumen3D::SetError("%s", m_strFailure.c_str());
    return RESULT_OK;
}

const char* CModuleInterfaceImpl::GetError()
{
    // This returns the engine's shared last-error text, which later errors may overwrite.
    // GetFailure keeps the module's own message.
    return GetLastErrorText();
}

} // namespace Lumen3D::Interfaces
