// The data methods clients and elements share (getData, setData, removeData,
// removeAllData): script values kept under string keys, replicated to clients
// unless told otherwise. The holder comes from its class's own `this` check.
#pragma once

#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedClass.h"

#include <string_view>

namespace Lumen3D::DataNatives
{

/// pfnThis(state, user data): the holder the method is called on, or null after reporting why.
template <auto pfnThis> bool FunctionGetData(CNativeState* pState, int, void* pUserData)
{
    auto* pHolder = pfnThis(pState, pUserData);
    const char* szKey;
    size_t uiLength;
    if (pHolder == nullptr || !pState->CheckString(0, szKey, &uiLength))
        return false;
    if (const CArgument* pValue = pHolder->GetData(std::string_view(szKey, uiLength)))
        pState->m_RVal.Add(pValue);
    else
        pState->m_RVal.AddUndefined();
    return true;
}

// setData (key, value, replicate?): replicated unless told otherwise.
template <auto pfnThis> bool FunctionSetData(CNativeState* pState, int, void* pUserData)
{
    auto* pHolder = pfnThis(pState, pUserData);
    const char* szKey;
    size_t uiLength;
    if (pHolder == nullptr || !pState->CheckString(0, szKey, &uiLength))
        return false;
    const CArgument* pValue = pState->GetArgument(1);
    if (pValue == nullptr)
        return pState->Error("Expected %s for argument %d", "value", 2);
    bool bReplicate = true;
    if (pState->GetArgumentCount() > 2 && !pState->CheckBoolean(2, bReplicate))
        return false;
    if (!pHolder->SetData(std::string_view(szKey, uiLength), pValue, bReplicate))
        return pState->Error("data is not storable");
    return true;
}

template <auto pfnThis> bool FunctionRemoveData(CNativeState* pState, int, void* pUserData)
{
    auto* pHolder = pfnThis(pState, pUserData);
    const char* szKey;
    size_t uiLength;
    if (pHolder == nullptr || !pState->CheckString(0, szKey, &uiLength))
        return false;
    pHolder->RemoveData(std::string_view(szKey, uiLength));
    return true;
}

template <auto pfnThis> bool FunctionRemoveAllData(CNativeState* pState, int, void* pUserData)
{
    auto* pHolder = pfnThis(pState, pUserData);
    if (pHolder == nullptr)
        return false;
    pHolder->ClearData();
    return true;
}

/// Registers the four methods on a class, each called with the user data.
template <auto pfnThis> void RegisterDataFunctions(ReflectedClass* pClass, void* pUserData)
{
    pClass->RegisterFunction("getData", "ts", FunctionGetData<pfnThis>, pUserData);
    pClass->RegisterFunction("setData", "ts.|b", FunctionSetData<pfnThis>, pUserData);
    pClass->RegisterFunction("removeData", "ts", FunctionRemoveData<pfnThis>, pUserData);
    pClass->RegisterFunction("removeAllData", "t", FunctionRemoveAllData<pfnThis>, pUserData);
}

} // namespace Lumen3D::DataNatives
