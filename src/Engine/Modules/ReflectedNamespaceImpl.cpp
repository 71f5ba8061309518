// Module namespaces: functions, properties, classes and child namespaces
// registered with module entries.
#include "ReflectedNamespaceImpl.h"

#include "Engine/Core/Error.h"
#include "Engine/Script/Argument.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "ReflectedClassImpl.h"

namespace Lumen3D::Interfaces
{

// As in the class adaptor, only IReflectedNamespace::IID is answered; any other id gets
// RESULT_NOT_FOUND.
int32_t CReflectedNamespaceImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IReflectedNamespace::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

int32_t CReflectedNamespaceImpl::Clear()
{
    m_pNamespace->Clear();
    return RESULT_OK;
}

// On a miss, *ppOut is cleared and an error message is recorded before RESULT_NOT_FOUND is
// returned, so the caller never sees a stale pointer.
int32_t CReflectedNamespaceImpl::GetNamespace(const char* szName, IReflectedNamespace** ppOut)
{
    if (szName == nullptr || ppOut == nullptr)
        return RESULT_NULL_POINTER;
    ReflectedNamespace* pChild = m_pNamespace->FindNamespace(szName);
    if (pChild == nullptr)
    {
        *ppOut = nullptr;
        SetError("Namespace %s not found.", szName);
        return RESULT_NOT_FOUND;
    }
    // Each successful lookup wraps the child in a fresh adaptor. Two lookups of one name therefore
    // give two distinct adaptors over the same engine namespace.
    return HandOver<IReflectedNamespace>(ppOut, new CReflectedNamespaceImpl(pChild));
}

int32_t CReflectedNamespaceImpl::AddNamespace(const char* szName, IReflectedNamespace** ppOut)
{
    if (szName == nullptr || ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // Whatever the engine's AddNamespace returns is wrapped as it comes back.
    return HandOver<IReflectedNamespace>(ppOut, new CReflectedNamespaceImpl(m_pNamespace->AddNamespace(szName)));
}

int32_t CReflectedNamespaceImpl::RegisterFunction(const char* szName, const char* szTypeString,
                                                  tModuleFunction pfnFunction, void* pUserData)
{
    if (szName == nullptr || szTypeString == nullptr || pfnFunction == nullptr)
        return RESULT_NULL_POINTER;
    // A null from the engine's registration becomes RESULT_CREATE_FAILED.
    if (m_pNamespace->RegisterFunction(ScriptFunction(szName, szTypeString, pfnFunction), pUserData) == nullptr)
        return RESULT_CREATE_FAILED;
    return RESULT_OK;
}

int32_t CReflectedNamespaceImpl::AddProperty(void* pUserData, const char* szName, int32_t iType,
                                             tModuleFunction pfnGetter, tModuleFunction pfnSetter)
{
    if (szName == nullptr || pfnGetter == nullptr)
        return RESULT_NULL_POINTER;
    if (iType < 0 || iType >= ARGUMENT_TYPE_COUNT)
        return RESULT_OUT_OF_RANGE;
    // Unlike the class adaptor, getter and setter are built here with an empty type string. A null
    // setter gives an empty ScriptFunction.
    ScriptFunction Setter = pfnSetter ? ScriptFunction("", "", pfnSetter) : ScriptFunction();
    if (m_pNamespace->AddProperty(pUserData, szName, static_cast<uint8_t>(iType), ScriptFunction("", "", pfnGetter),
                                  Setter) == nullptr)
        return RESULT_CREATE_FAILED;
    return RESULT_OK;
}

int32_t CReflectedNamespaceImpl::NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pBaseClass)
{
    if (ppOut == nullptr || szName == nullptr)
        return RESULT_NULL_POINTER;
    // With no base class given, pBase stays null and the class is made without a base.
    ReflectedClass* pBase = nullptr;
    // A base that is not one of our adaptors fails with RESULT_CREATE_FAILED, where IsA reports
    // the same case as RESULT_NULL_POINTER.
    if (pBaseClass && (pBase = CReflectedClassImpl::ClassOf(pBaseClass)) == nullptr)
        return RESULT_CREATE_FAILED;
    ReflectedClass* pClass = m_pNamespace->NewClass(szName, pBase);
    if (pClass == nullptr)
        return RESULT_CREATE_FAILED;
    return HandOver<IReflectedClass>(ppOut, new CReflectedClassImpl(pClass));
}

// The pointer lives as long as the namespace keeps its name string unchanged.
const char* CReflectedNamespaceImpl::GetName()
{
    return m_pNamespace->GetName().c_str();
}

} // namespace Lumen3D::Interfaces
