// Module classes: constructors, specials, methods and properties registered
// with module entries, which the engine calls through the plug-in adaptor.
#include "ReflectedClassImpl.h"

#include "Engine/Script/Argument.h"
#include "Engine/Script/ReflectedClass.h"

namespace Lumen3D::Interfaces
{

// dynamic_cast tells our adaptors apart from any other implementation of the interface. A pointer
// that a module built itself therefore yields null rather than a misread class.
ReflectedClass* CReflectedClassImpl::ClassOf(IReflectedClass* pClass)
{
    auto* pAdapter = dynamic_cast<CReflectedClassImpl*>(pClass);
    return pAdapter ? pAdapter->m_pClass : nullptr;
}

// Only the reflected-class id is answered; any other id returns RESULT_NOT_FOUND and leaves *ppOut
// unwritten.
int32_t CReflectedClassImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IReflectedClass::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

// The returned pointer stays valid only as long as the class keeps its name string unchanged.
const char* CReflectedClassImpl::GetName()
{
    return m_pClass->GetName().c_str();
}

int32_t CReflectedClassImpl::Clear()
{
    m_pClass->Clear();
    return RESULT_OK;
}

// A pOther that is not one of our adaptors gives RESULT_NULL_POINTER. An unrelated class gives
// RESULT_NOT_FOUND, which is an answer rather than an error.
int32_t CReflectedClassImpl::IsA(IReflectedClass* pOther)
{
    ReflectedClass* pOtherClass = ClassOf(pOther);
    if (pOtherClass == nullptr)
        return RESULT_NULL_POINTER;
    return m_pClass->IsA(pOtherClass) ? RESULT_OK : RESULT_NOT_FOUND;
}

int32_t CReflectedClassImpl::RegisterConstructor(const char* szTypeString, tModuleFunction pfnFunction, void* pUserData)
{
    if (szTypeString == nullptr || pfnFunction == nullptr)
        return RESULT_NULL_POINTER;
    // The constructor is registered under the class's own name. Unlike RegisterFunction, the
    // engine's outcome is not inspected, so RESULT_OK follows whenever both pointers are present.
    m_pClass->RegisterConstructor(ScriptFunction(m_pClass->GetName(), szTypeString, pfnFunction), pUserData);
    return RESULT_OK;
}

int32_t CReflectedClassImpl::RegisterClone(tModuleFunction pfnFunction, void* pUserData)
{
    if (pfnFunction == nullptr)
        return RESULT_NULL_POINTER;
    // Clone, move and toString each register under a fixed name with the fixed type string "t", so
    // the module supplies only the callback and its user data.
    m_pClass->RegisterClone(ScriptFunction("clone", "t", pfnFunction), pUserData);
    return RESULT_OK;
}

int32_t CReflectedClassImpl::RegisterMove(tModuleFunction pfnFunction, void* pUserData)
{
    if (pfnFunction == nullptr)
        return RESULT_NULL_POINTER;
    m_pClass->RegisterMove(ScriptFunction("move", "t", pfnFunction), pUserData);
    return RESULT_OK;
}

int32_t CReflectedClassImpl::RegisterToString(tModuleFunction pfnFunction, void* pUserData)
{
    if (pfnFunction == nullptr)
        return RESULT_NULL_POINTER;
    m_pClass->RegisterToString(ScriptFunction("toString", "t", pfnFunction), pUserData);
    return RESULT_OK;
}

int32_t CReflectedClassImpl::RegisterFunction(const char* szName, const char* szTypeString, tModuleFunction pfnFunction,
                                              void* pUserData)
{
    if (szName == nullptr || szTypeString == nullptr || pfnFunction == nullptr)
        return RESULT_NULL_POINTER;
    // A null from the engine's registration is reported as RESULT_CREATE_FAILED.
    if (m_pClass->RegisterFunction(ScriptFunction(szName, szTypeString, pfnFunction), pUserData) == nullptr)
        return RESULT_CREATE_FAILED;
    return RESULT_OK;
}

int32_t CReflectedClassImpl::AddProperty(void* pUserData, const char* szName, int32_t iType, tModuleFunction pfnGetter,
                                         tModuleFunction pfnSetter)
{
    if (szName == nullptr || pfnGetter == nullptr)
        return RESULT_NULL_POINTER;
    // iType indexes the argument type tables, so it must lie in 0 to ARGUMENT_TYPE_COUNT - 1
    // before it is narrowed to a byte.
    if (iType < 0 || iType >= ARGUMENT_TYPE_COUNT)
        return RESULT_OUT_OF_RANGE;
    // The setter is optional: without one an empty ScriptFunction is passed on. The getter is
    // required by the null check above.
    ScriptFunction Setter = pfnSetter ? ScriptFunction("", "t", pfnSetter) : ScriptFunction();
    // Getter and setter are registered unnamed with the type string "t"; the namespace adaptor
    // passes an empty type string instead.
    if (m_pClass->AddProperty(pUserData, szName, static_cast<uint8_t>(iType), ScriptFunction("", "t", pfnGetter),
                              Setter) == nullptr)
        return RESULT_CREATE_FAILED;
    return RESULT_OK;
}

} // namespace Lumen3D::Interfaces
