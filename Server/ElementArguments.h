// The argument and `this` checks the element natives share: an element is an
// instance of the element's script class, and the native type behind it is
// checked too, so an object that merely carries the class is refused.
#pragma once

#include "Engine/Script/NativeState.h"
#include "Multiplayer/NetObject.h"
#include "Server/GTAServer.h"
#include "Server/GTAServerManager.h"

namespace Lumen3D
{

inline ROZOVizova* GameServer(void* pUserData)
{
    return static_cast<ROZOVizova*>(pUserData);
}

/// The element of an argument, of the class with the type code (or derived); null after reporting the
/// error, and also, without an error, for null or undefined when nullable.
template <typename T = CNetObject>
T* CheckElementArgument(CNativeState* pState, void* pUserData, int iIndex, int32_t iType, const char* szClassName,
                        bool bNullable = false)
{
    CBaseObject* pObject;
    if (!pState->CheckClass(GameServer(pUserData)->GetElementClasses().Get(iType), iIndex, bNullable, &pObject) ||
        pObject == nullptr)
        return nullptr;
    T* pElement = dynamic_cast<T*>(pObject);
    if (pElement == nullptr)
        pState->Error("Expected %s for argument %d", szClassName, iIndex + 1);
    return pElement;
}

/// `this` as an element of the class with the type code; null after reporting the error.
template <typename T = CNetObject>
T* ThisElement(CNativeState* pState, void* pUserData, int32_t iType, const char* szClassName)
{
    return pState->GetThisAs<T>(GameServer(pUserData)->GetElementClasses().Get(iType), szClassName);
}

/// The client of an argument: an instance of "Client"; null after reporting the error.
inline CNetMachine* CheckClientArgument(CNativeState* pState, void* pUserData, int iIndex)
{
    CBaseObject* pObject;
    if (!pState->CheckClass(GameServer(pUserData)->GetClientClass(), iIndex, false, &pObject))
        return nullptr;
    auto* pClient = dynamic_cast<CNetMachine*>(pObject);
    if (pClient == nullptr)
        pState->Error("Expected %s for argument %d", "Client", iIndex + 1);
    return pClient;
}

} // namespace Lumen3D
