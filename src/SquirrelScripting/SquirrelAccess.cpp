// Member access from Squirrel. A "_get" or "_set" that finds no property fails
// with a null error, which the VM takes for a missing entry: scripts then see
// the VM's own "the index '...' does not exist".
#include "SquirrelAccess.h"

#include "Engine/Core/Error.h"
#include "Engine/Objects/BaseObject.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "SquirrelNativeCall.h"
#include "SquirrelObjects.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <string_view>

namespace Lumen3D
{

namespace
{

// The closure's one free variable, the last value of its frame.
template <typename T> T* FreeVariable(HSQUIRRELVM v)
{
    // In a native closure the free variables follow the call's arguments, so the top slot holds
    // the one userpointer bound at creation.
    SQUserPointer pData = nullptr;
    sq_getuserpointer(v, sq_gettop(v), &pData);
    return static_cast<T*>(pData);
}

// The last argument of the call, before the free variable.
SQInteger LastArgument(HSQUIRRELVM v)
{
    // Arguments end just below the free variable. With `this` plus two arguments the top is 4 and
    // this returns 3.
    return sq_gettop(v) - 1;
}

bool GetKey(HSQUIRRELVM v, SQInteger iIndex, std::string_view& Key)
{
    const SQChar* pKey = nullptr;
    SQInteger iLength = 0;
    // Non-string keys, such as integer indices, count as not found rather than raising a type
    // error.
    if (sq_gettype(v, iIndex) != OT_STRING || SQ_FAILED(sq_getstringandsize(v, iIndex, &pKey, &iLength)))
        return false;
    Key = std::string_view(pKey, static_cast<size_t>(iLength));
    return true;
}

SQInteger MissingEntry(HSQUIRRELVM v)
{
    // Throwing null instead of a message is what lets the VM report its own missing-index error.
    sq_pushnull(v);
    return sq_throwobject(v);
}

SQInteger GetProperty(HSQUIRRELVM v, const ReflectedProperty* pProperty, CBaseObject* pThis)
{
    // A property with no getter yields no value, so reading it gives null rather than the
    // missing-entry error.
    if (!pProperty->m_Getter.IsSet())
        return 0;
    // First 1 with last 0 is an empty argument range, so the getter receives only pThis.
    SQInteger iResult = CallNative(v, pProperty->m_Getter, pProperty->m_pUserData, pThis, 1, 0);
    return iResult;
}

SQInteger SetProperty(HSQUIRRELVM v, const ReflectedProperty* pProperty, CBaseObject* pThis, SQInteger iValue)
{
    // A setter gives no result to the assignment.
    SQInteger iResult = CallNative(v, pProperty->m_Setter, pProperty->m_pUserData, pThis, iValue, iValue);
    // A negative SQ_ERROR from the call is passed through.
    return iResult < 0 ? iResult : 0;
}

// Ties the object a constructor or clone function made to the new instance at index 1.
SQInteger Adopt(HSQUIRRELVM v, CBaseObject* pObject)
{
    // A constructor or clone function that returned no object leaves the instance bare and still
    // succeeds.
    if (pObject == nullptr)
        return 0;
    // Called by hand with something else as `this`, there is no instance to take the object.
    if (sq_gettype(v, 1) != OT_INSTANCE || ToObject(v, 1) != nullptr)
    {
        // The reference taken by CallNativeForObject is dropped on every path, here and after
        // attaching.
        pObject->Release();
        return sq_throwerror(v, "the object is not a new class instance");
    }
    // The check above made sure the instance holds no object yet, so nothing is replaced.
    bool bAttached = AttachObject(CSqScripting::FromVM(v), v, 1, pObject);
    pObject->Release();
    return bAttached ? 0 : sq_throwerror(v, GetLastErrorText());
}

} // namespace

SQInteger NativeFunctionClosure(HSQUIRRELVM v)
{
    const auto* pFunction = FreeVariable<const ReflectedFunction>(v);
    // Arguments start at 2, skipping `this`, and run to the last one before the free variable.
    return CallNative(v, pFunction->m_Function, pFunction->m_pUserData, nullptr, 2, LastArgument(v));
}

SQInteger NativeMethodClosure(HSQUIRRELVM v)
{
    const auto* pFunction = FreeVariable<const ReflectedFunction>(v);
    // ToObject(v, 1) gives the native object bound to the instance, which becomes pThis.
    return CallNative(v, pFunction->m_Function, pFunction->m_pUserData, ToObject(v, 1), 2, LastArgument(v));
}

SQInteger ConstructorClosure(HSQUIRRELVM v)
{
    const auto* pClass = FreeVariable<const ReflectedClass>(v);
    CBaseObject* pObject;
    // On failure CallNativeForObject has already thrown the script error, so this only returns
    // SQ_ERROR.
    if (!CallNativeForObject(v, pClass->m_Constructor, pClass->m_pConstructorUserData, nullptr, 2, LastArgument(v),
                             &pObject))
        return SQ_ERROR;
    return Adopt(v, pObject);
}

SQInteger CloneClosure(HSQUIRRELVM v)
{
    // (new instance, source instance)
    const auto* pClass = FreeVariable<const ReflectedClass>(v);
    CBaseObject* pObject;
    // The clone function gets the source instance's object as pThis and no arguments (range 1..0).
    if (!CallNativeForObject(v, pClass->m_Clone, pClass->m_pCloneUserData, ToObject(v, 2), 1, 0, &pObject))
        return SQ_ERROR;
    return Adopt(v, pObject);
}

SQInteger ToStringClosure(HSQUIRRELVM v)
{
    const auto* pClass = FreeVariable<const ReflectedClass>(v);
    return CallNative(v, pClass->m_ToString, pClass->m_pToStringUserData, ToObject(v, 1), 1, 0);
}

SQInteger TypeOfClosure(HSQUIRRELVM v)
{
    const auto* pClass = FreeVariable<const ReflectedClass>(v);
    sq_pushstring(v, pClass->GetName().c_str(), static_cast<SQInteger>(pClass->GetName().size()));
    return 1;
}

SQInteger ObjectGetClosure(HSQUIRRELVM v)
{
    const auto* pClass = FreeVariable<const ReflectedClass>(v);
    std::string_view Key;
    const ReflectedProperty* pProperty = GetKey(v, 2, Key) ? pClass->GetProperty(Key) : nullptr;
    if (pProperty == nullptr)
        return MissingEntry(v);
    return GetProperty(v, pProperty, ToObject(v, 1));
}

SQInteger ObjectSetClosure(HSQUIRRELVM v)
{
    const auto* pClass = FreeVariable<const ReflectedClass>(v);
    std::string_view Key;
    const ReflectedProperty* pProperty = GetKey(v, 2, Key) ? pClass->GetProperty(Key) : nullptr;
    // Assigning to a read-only property fails exactly like assigning to an unknown name.
    if (pProperty == nullptr || pProperty->IsReadOnly())
        return MissingEntry(v);
    return SetProperty(v, pProperty, ToObject(v, 1), 3);
}

SQInteger NamespaceGetClosure(HSQUIRRELVM v)
{
    const auto* pNamespace = FreeVariable<const ReflectedNamespace>(v);
    std::string_view Key;
    const ReflectedProperty* pProperty = GetKey(v, 2, Key) ? pNamespace->FindProperty(Key) : nullptr;
    if (pProperty == nullptr)
    {
        // The last error text is set, but the thrown value is still null, so scripts see the VM's
        // message. For a non-string key, Key stays empty.
        SetError("Property %.*s not found.", static_cast<int>(Key.size()), Key.data());
        return MissingEntry(v);
    }
    // Namespace properties have no instance, so pThis is null.
    return GetProperty(v, pProperty, nullptr);
}

SQInteger NamespaceSetClosure(HSQUIRRELVM v)
{
    const auto* pNamespace = FreeVariable<const ReflectedNamespace>(v);
    std::string_view Key;
    const ReflectedProperty* pProperty = GetKey(v, 2, Key) ? pNamespace->FindProperty(Key) : nullptr;
    if (pProperty == nullptr || pProperty->IsReadOnly())
        return MissingEntry(v);
    return SetProperty(v, pProperty, nullptr, 3);
}

SQInteger RefuseInheritance(HSQUIRRELVM v)
{
    return sq_throwerror(v, "this class cannot be inherited");
}

SQInteger RefuseClone(HSQUIRRELVM v)
{
    return sq_throwerror(v, "instances of this class cannot be cloned");
}

} // namespace Lumen3D
