// Pushing native objects into Squirrel and finding them again.
#include "SquirrelObjects.h"

#include "Engine/Core/Error.h"
#include "Engine/Objects/BaseObject.h"
#include "SquirrelScriptReference.h"
#include "SquirrelScripting/SquirrelScripting.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Lumen3D
{

namespace
{

// The object's attachment, made on first use; null when its class is not published here.
CSqScriptReference* GetReference(CSqScripting* pBinding, CBaseObject* pObject)
{
    auto* pReference = static_cast<CSqScriptReference*>(pObject->GetUserData(USERDATA_SQUIRREL));
    if (pReference)
        return pReference;
    tSquirrelStrongReference* pClassData = pBinding->GetClassData(pObject->GetReflectedClass());
    if (pClassData == nullptr)
        return nullptr;
    pReference = new CSqScriptReference(pObject, pClassData, pBinding->GetHandle());
    pObject->SetUserData(USERDATA_SQUIRREL, pReference);
    return pReference;
}

} // namespace

void PushObject(CSqScripting* pBinding, HSQUIRRELVM v, CBaseObject* pObject)
{
    // An object in the middle of its destruction cannot take a reference any more.
    if (pObject == nullptr || pObject->IsBeingDestroyed())
    {
        sq_pushnull(v);
        return;
    }
    CSqScriptReference* pReference = GetReference(pBinding, pObject);
    if (pReference == nullptr)
    {
        sq_pushnull(v);
        return;
    }
    if (pReference->PushInstance(v))
        return;
    tSquirrelStrongReference* pClassData = pReference->GetClassData();
    if (pClassData == nullptr || !pClassData->IsSet())
    {
        sq_pushnull(v);
        return;
    }
    pClassData->Push(v);
    if (SQ_FAILED(sq_createinstance(v, -1)))
    {
        sq_poptop(v);
        sq_pushnull(v);
        return;
    }
    sq_remove(v, -2);
    pReference->Attach(v, -1);
}

CBaseObject* ToObject(HSQUIRRELVM v, SQInteger iIndex)
{
    if (sq_gettype(v, iIndex) != OT_INSTANCE || sq_getreleasehook(v, iIndex) != CSqScriptReference::Finaliser)
        return nullptr;
    SQUserPointer pData = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, iIndex, &pData, nullptr, SQFalse)) || pData == nullptr)
        return nullptr;
    return static_cast<CSqScriptReference*>(pData)->GetObject();
}

bool AttachObject(CSqScripting* pBinding, HSQUIRRELVM v, SQInteger iIndex, CBaseObject* pObject)
{
    if (pObject->GetReflectedClass() == nullptr)
        return SetError("Class not part of reflection");
    // Objects of a class Squirrel does not know still get their attachment.
    auto* pReference = static_cast<CSqScriptReference*>(pObject->GetUserData(USERDATA_SQUIRREL));
    if (pReference == nullptr)
    {
        pReference = new CSqScriptReference(pObject, pBinding->GetClassData(pObject->GetReflectedClass()),
                                            pBinding->GetHandle());
        pObject->SetUserData(USERDATA_SQUIRREL, pReference);
    }
    pReference->Attach(v, iIndex);
    return true;
}

} // namespace Lumen3D
