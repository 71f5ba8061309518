// Construction, object-to-value conversion and the generic clone, move and
// tostring functions. Each special function is called with a state of its
// own; its failure is passed on through the caller's state.
#include "Engine/Script/Reflection.h"

#include "Engine/Core/Error.h"
#include "Engine/Objects/ObjectValue.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/Scripting.h"

#include <cstring>

namespace Lumen3D
{

namespace Reflection
{

namespace
{

// The object held by an argument that is an object value with an object.
CBaseObject* ObjectArgument(CNativeState* pState, int iIndex)
{
    // Null when the index has no argument, when the argument is not an object, or when it is an
    // object argument holding no object.
    const CArgument* pArg = pState->GetArgument(iIndex);
    if (pArg == nullptr || !pArg->IsObject())
        return nullptr;
    return static_cast<const CArgumentObject*>(pArg)->GetObject();
}

bool IsInstanceOf(CBaseObject* pObject, const ReflectedClass* pClass)
{
    // pObject must be non-null. A missing class on either side gives false, which covers a
    // well-known class that was never registered.
    ReflectedClass* pObjectClass = pObject->GetReflectedClass();
    return pClass && pObjectClass && pObjectClass->IsA(pClass);
}

// Reports the inner call's failure through the caller's state.
bool PassOnError(CNativeState* pState)
{
    // The text goes through "%s" so that any percent sign in the inner error is not read as a
    // format directive.
    return pState->Error("%s", GetLastErrorText());
}

} // namespace

CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass)
{
    // Fails before any call when there is no class or the class has no constructor set.
    if (pClass == nullptr || !pClass->m_Constructor.IsSet())
    {
        SetError("Class is not constructable");
        return nullptr;
    }
    CNativeState State(pScripting);
    // On failure the constructor's own error stands, and no text is added here.
    if (!pClass->m_Constructor.Call(&State, 0, pClass->m_pConstructorUserData))
        return nullptr;
    CArgument* pResult = State.GetReturnArgument();
    if (pResult == nullptr)
    {
        SetError("Constructor didn't return anything");
        return nullptr;
    }
    if (!pResult->IsObject())
    {
        SetError("Constructor didn't return object");
        return nullptr;
    }
    CBaseObject* pObject = static_cast<CArgumentObject*>(pResult)->GetObject();
    if (pObject == nullptr)
    {
        SetError("Constructor returned null");
        return nullptr;
    }
    // The caller gets a reference of its own, which it must release.
    pObject->AddRef();
    return pObject;
}

CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting)
{
    // A null object becomes a nil argument, not a null pointer.
    if (pObject == nullptr)
        return CArgument::Create(ARGUMENT_NIL);
    if (pScripting)
    {
        // The class says what the object stands for; the casts make sure its payload is that.
        ReflectedNamespace* pRoot = pScripting->GetRoot();
        // The checks go matrix, then Vec3, then Vec2. If an object's class matches but its payload
        // type does not, the next check is tried and the object finally falls through to
        // CreateArgument, so the value argument is only made when class and payload agree.
        if (IsInstanceOf(pObject, pRoot->GetWellKnownClass(WELLKNOWN_MATRIX4X4)))
            if (auto* pMatrix = dynamic_cast<CObjectValue<CMatrix4x4>*>(pObject))
                return new CArgumentMatrix4x4(pMatrix->m_Value);
        if (IsInstanceOf(pObject, pRoot->GetWellKnownClass(WELLKNOWN_VEC3)))
            if (auto* pVector = dynamic_cast<CObjectValue<CVector3D>*>(pObject))
                return new CArgumentVector3D(pVector->m_Value);
        if (IsInstanceOf(pObject, pRoot->GetWellKnownClass(WELLKNOWN_VEC2)))
            if (auto* pVector = dynamic_cast<CObjectValue<CVector2D>*>(pObject))
                return new CArgumentVector2D(pVector->m_Value);
    }
    // Used with no scripting system, and for every object that is not one of the three value
    // types.
    return pObject->CreateArgument();
}

bool FunctionClone(CNativeState* pState, int, void*)
{
    CBaseObject* pObject = ObjectArgument(pState, 0);
    // Argument numbers in messages count from 1, while GetArgument counts from 0.
    if (pObject == nullptr)
        return pState->Error("Expected %s for argument %d", "Object", 1);
    ReflectedClass* pClass = pObject->GetReflectedClass();
    if (pClass == nullptr)
        return pState->Error("Class not part of reflection");
    if (!pClass->m_Clone.IsSet())
        return pState->Error("Class is not cloneable");

    // The inner state gets no argument array and a call count of 0, with the object handed to it
    // separately, so the clone function reads nothing from the script's argument list.
    CNativeState Inner(pState->m_pScripting, pState->m_pResource, nullptr, pObject);
    if (!pClass->m_Clone.Call(&Inner, 0, pClass->m_pCloneUserData))
        return PassOnError(pState);
    CArgument* pResult = Inner.GetReturnArgument();
    CBaseObject* pClone =
        pResult && pResult->IsObject() ? static_cast<CArgumentObject*>(pResult)->GetObject() : nullptr;
    if (pClone == nullptr)
        return pState->Error("Clone didn't return anything");
    pState->m_RVal.AddObject(pClone);
    return true;
}

bool FunctionMove(CNativeState* pState, int, void*)
{
    CBaseObject* pSource = ObjectArgument(pState, 0);
    if (pSource == nullptr)
        return pState->Error("Expected %s for argument %d", "Object", 1);
    CBaseObject* pDestination = ObjectArgument(pState, 1);
    if (pDestination == nullptr)
        return pState->Error("Expected %s for argument %d", "Object", 2);
    // Checked before the class lookup, so moving an object onto itself fails even for classes
    // without a move function.
    if (pSource == pDestination)
        return pState->Error("Cannot move to same place");
    ReflectedClass* pClass = pSource->GetReflectedClass();
    if (pClass == nullptr)
        return pState->Error("Class not part of reflection");
    if (!pClass->m_Move.IsSet())
        return pState->Error("Class is not movable");

    CArgumentArray Arguments(1);
    // The destination is forwarded as the inner call's single argument, matching the count of 1
    // below, while the source is handed to the inner state separately.
    Arguments.Add(pState->GetArgument(1));
    CNativeState Inner(pState->m_pScripting, pState->m_pResource, &Arguments, pSource);
    if (!pClass->m_Move.Call(&Inner, 1, pClass->m_pMoveUserData))
        return PassOnError(pState);
    // The script sees true on success. On failure the inner error is passed on instead.
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionToString(CNativeState* pState, int, void*)
{
    CBaseObject* pObject = ObjectArgument(pState, 0);
    if (pObject == nullptr)
        return pState->Error("Expected %s for argument %d", "Object", 1);
    ReflectedClass* pClass = pObject->GetReflectedClass();
    if (pClass == nullptr)
        return pState->Error("Class not part of reflection");
    if (!pClass->m_ToString.IsSet())
        return pState->Error("Class doesn't implement ToString");

    CNativeState Inner(pState->m_pScripting, pState->m_pResource, nullptr, pObject);
    if (!pClass->m_ToString.Call(&Inner, 0, pClass->m_pToStringUserData))
        return PassOnError(pState);
    CArgument* pResult = Inner.GetReturnArgument();
    if (pResult == nullptr)
        return pState->Error("ToString didn't return anything");
    // The type is checked first because the static_cast below assumes a string argument.
    if (pResult->GetType() != ARGUMENT_STRING)
        return pState->Error("ToString didn't return a string");
    // Scripts get the text up to its first zero byte.
    pState->m_RVal.AddString(static_cast<CArgumentString*>(pResult)->GetString());
    return true;
}

} // namespace Reflection

} // namespace Lumen3D
