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

// The object's attachment to this binding's VM, made on first use; null when the object is already
// tied to another VM that is still open (its instance there points at the attachment).
CSqScriptReference* GetReference(CSqScripting* pBinding, CBaseObject* pObject)
{
    auto* pReference = static_cast<CSqScriptReference*>(pObject->GetUserData(USERDATA_SQUIRREL));
    if (pReference && pReference->GetHandle() == pBinding->GetHandle())
        return pReference;
    if (pReference && pReference->GetHandle() && pReference->GetHandle()->GetVM())
        return nullptr;
    // None yet, or one left from a VM that has closed since.
    pReference = new CSqScriptReference(pObject, pBinding->GetHandle());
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
    const tSquirrelStrongReference* pClassData = pBinding->GetClassData(pObject->GetReflectedClass());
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
    CSqScriptReference* pReference = GetReference(pBinding, pObject);
    if (pReference == nullptr)
        return SetError("The object belongs to another Squirrel VM");
    pReference->Attach(v, iIndex);
    return true;
}

} // namespace Lumen3D
