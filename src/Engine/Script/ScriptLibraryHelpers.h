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

/// `this` as the native type behind a class; null after reporting "%s expected for 'this'".
/// The class check gives the script's message; the cast guards against an object that
/// merely carries the class (a plug-in may assign any class to its objects).
template <typename T> T* GetThisAs(CNativeState* pState, void* pUserData, eWellKnownClass eClass)
{
    const ReflectedClass* pClass = LibraryClass(pUserData, eClass);
    CBaseObject* pThis;
    if (!pState->GetThis(pClass, &pThis))
        return nullptr;
    T* pValue = dynamic_cast<T*>(pThis);
    if (pValue == nullptr)
        pState->Error("%s expected for 'this'", GetWellKnownClassName(eClass));
    return pValue;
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
