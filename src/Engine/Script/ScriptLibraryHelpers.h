// Shared pieces of the built-in library's natives: reaching the scripting
// system from the user data, checking `this` down to its native type, and
// handing a new object back as the result.
#pragma once

#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/Scripting.h"

namespace Lumen3D
{

inline CScripting* LibraryScripting(void* pUserData)
{
    return static_cast<CScripting*>(pUserData);
}

/// A well-known class of the root namespace the library registered.
inline ReflectedClass* LibraryClass(void* pUserData, eWellKnownClass eClass)
{
    return LibraryScripting(pUserData)->GetRoot()->GetWellKnownClass(eClass);
}

/// `this` as the native type behind a well-known class; null after reporting the error.
template <typename T> T* GetThisAs(CNativeState* pState, void* pUserData, eWellKnownClass eClass)
{
    return pState->GetThisAs<T>(LibraryClass(pUserData, eClass), GetWellKnownClassName(eClass));
}

/// Appends a freshly made object (count 1) to the results and drops the maker's reference.
inline bool ReturnNewObject(CNativeState* pState, CBaseObject* pObject)
{
    pState->m_RVal.AddObject(pObject);
    pObject->Release();
    return true;
}

} // namespace Lumen3D

namespace Lumen3D
{

// Registration of the library's classes, one file each.
void RegisterStreamClass(CScripting* pScripting);
void RegisterTextReaderClass(CScripting* pScripting);
void RegisterMatrixClass(CScripting* pScripting);
void RegisterVectorClasses(CScripting* pScripting);

} // namespace Lumen3D
