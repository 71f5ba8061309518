// The script functions of events and the classes "Event" and "CancellableEvent".
#include "Engine/Core/Context.h"
#include "Engine/Script/NativeState.h"
#include "Scripting/Event.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptFunctions.h"

namespace Lumen3D
{

namespace
{
// pUserData is the CResourceMgr handed to RegisterFunction in RegisterEventFunctions; every
// function below depends on that.
CEventHandlers* Events(void* pUserData)
{
    return static_cast<CResourceMgr*>(pUserData)->GetEventHandlers();
}

// addEvent(name [, count]): without a count, -1 is stored, meaning any number of arguments. Types
// made here have no description and can always be prevented.
bool FunctionAddEvent(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    int32_t iArguments = -1;
    if (pState->GetArgumentCount() > 1 && !pState->CheckNumber(1, iArguments))
        return false;
    CEventHandlers* pEvents = Events(pUserData);
    // An existing type is left as it is, so addEvent("x", 2) followed by addEvent("x", 5) keeps
    // the count 2 and both calls return true.
    if (!pEvents->GetEventType(szName))
        pEvents->CreateEventType(szName, nullptr, iArguments, true);
    // Looked up again because CreateEventType can return null; the script gets true whenever a
    // type by that name exists afterwards.
    pState->m_RVal.AddBoolean(pEvents->GetEventType(szName) != nullptr);
    return true;
}

// The handler is owned by the calling resource, which is how removeEventHandler and
// unbindEventHandler find it later. The script always gets true here.
bool AddHandler(CNativeState* pState, CEventType* pType, CBaseObject* pSource, bool bBound, CFunction* pFunction)
{
    Strong<CEventHandler> pHandler = Strong<CEventHandler>::Adopt(new CScriptEventHandler(pFunction));
    pHandler->m_pResource = pState->m_pResource;
    pHandler->m_pSource = pSource;
    pHandler->m_bBound = bBound;
    pType->AddHandler(std::move(pHandler));
    pState->m_RVal.AddBoolean(true);
    return true;
}

// addEventHandler(name, function) adds an unbound handler, which runs on every trigger of the
// event whatever its source.
bool FunctionAddEventHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction)
        return false;
    CEventType* pType = Events(pUserData)->GetEventType(szName);
    // An unknown event only logs a warning and gives false; bindEventHandler and triggerEvent
    // raise a script error instead.
    if (!pType)
    {
        if (Context* pContext = GetContext())
            pContext->LogWarn("AddEventHandler: Event '%s' doesn't exist", szName);
        pState->m_RVal.AddBoolean(false);
        return true;
    }
    return AddHandler(pState, pType, nullptr, false, pFunction);
}

bool FunctionRemoveEventHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    CEventType* pType = Events(pUserData)->GetEventType(szName);
    // Removes all of the caller's handlers for this event, bound or not. The m_pResource check
    // matters because RemoveHandlers(nullptr) would clear every handler of every resource. The
    // result is true only if at least one was removed.
    pState->m_RVal.AddBoolean(pType && pState->m_pResource && pType->RemoveHandlers(pState->m_pResource) != 0);
    return true;
}

// bindEventHandler(name, object, function): the handler runs only when a trigger's source argument
// is this object.
bool FunctionBindEventHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    CBaseObject* pSource = pState->CheckReferenceable(1);
    if (!pSource)
        return false;
    CFunction* pFunction = pState->CheckFunction(2);
    if (!pFunction)
        return false;
    CEventType* pType = Events(pUserData)->GetEventType(szName);
    if (!pType)
        return pState->Error("Event '%s' doesn't exist", szName);
    // A negative m_iSourceIndex means the event has no source argument to match against, so
    // binding is refused.
    if (pType->m_iSourceIndex < 0)
        return pState->Error("Event '%s' is not bindable", szName);
    return AddHandler(pState, pType, pSource, true, pFunction);
}

bool FunctionUnbindEventHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    CBaseObject* pSource = pState->CheckReferenceable(1);
    if (!pSource)
        return false;
    CEventType* pType = Events(pUserData)->GetEventType(szName);
    // The m_pResource check keeps a null owner from matching the handlers of every resource in
    // RemoveHandlersWithSource.
    pState->m_RVal.AddBoolean(pType && pState->m_pResource &&
                              pType->RemoveHandlersWithSource(pSource, pState->m_pResource) != 0);
    return true;
}

bool FunctionTriggerEvent(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    const CArgument* pSource = pState->GetArgument(1);
    // The second argument may be absent, null or an object; the message counts arguments from 1,
    // hence "argument 2".
    if (pSource && !pSource->IsNull() && !pSource->IsObject())
        return pState->Error("Expected %s for argument %d", "Instance", 2);
    CEventType* pType = Events(pUserData)->GetEventType(szName);
    if (!pType)
        return pState->Error("Event '%s' doesn't exist", szName);
    CArgumentArray Arguments;
    // Only the script's arguments from index 2 on become the event's arguments.
    for (int i = 2; i < pState->GetArgumentCount(); ++i)
        Arguments.Add(pState->GetArgument(i));
    bool bPrevented = false;
    // Always uses the cancellable overload. It warns when the type was not registered as
    // preventable, which never happens for types made by addEvent.
    pType->Trigger(Arguments, bPrevented);
    // The script receives whether a handler called preventDefault, not whether any handler ran.
    pState->m_RVal.AddBoolean(bPrevented);
    return true;
}

CEvent* ThisEvent(CNativeState* pState, void* pUserData)
{
    return pState->GetThisAs<CEvent>(Events(pUserData)->m_pEventClass, "Event");
}

CCancellableEvent* ThisCancellable(CNativeState* pState, void* pUserData)
{
    return pState->GetThisAs<CCancellableEvent>(Events(pUserData)->m_pCancellableEventClass, "CancellableEvent");
}

bool FunctionEventGetName(CNativeState* pState, int, void* pUserData)
{
    CEvent* pEvent = ThisEvent(pState, pUserData);
    if (!pEvent)
        return false;
    // Getter for the read-only "name" property.
    pState->m_RVal.AddString(pEvent->m_pType->m_strName.c_str());
    return true;
}

bool FunctionEventGetDescription(CNativeState* pState, int, void* pUserData)
{
    CEvent* pEvent = ThisEvent(pState, pUserData);
    if (!pEvent)
        return false;
    pState->m_RVal.AddString(pEvent->m_pType->m_strDescription.c_str());
    return true;
}

bool FunctionPreventDefault(CNativeState* pState, int, void* pUserData)
{
    CCancellableEvent* pEvent = ThisCancellable(pState, pUserData);
    if (!pEvent)
        return false;
    // Set on the shared event object, so handlers that run later see it through
    // isDefaultPrevented, and Trigger reads it once dispatch ends.
    pEvent->m_bDefaultPrevented = true;
    return true;
}

bool FunctionIsDefaultPrevented(CNativeState* pState, int, void* pUserData)
{
    CCancellableEvent* pEvent = ThisCancellable(pState, pUserData);
    if (!pEvent)
        return false;
    pState->m_RVal.AddBoolean(pEvent->m_bDefaultPrevented);
    return true;
}
} // namespace

void RegisterEventFunctions(CResourceMgr* pManager)
{
    ReflectedNamespace* pRoot = pManager->GetScripting()->GetRoot();
    // The masks use the letter key of the documentation dump; for example "s|i" is a string with
    // an optional integer.
    pRoot->RegisterFunction("addEvent", "s|i", FunctionAddEvent, pManager);
    pRoot->RegisterFunction("addEventHandler", "sf", FunctionAddEventHandler, pManager);
    pRoot->RegisterFunction("removeEventHandler", "s", FunctionRemoveEventHandler, pManager);
    pRoot->RegisterFunction("bindEventHandler", "sxf", FunctionBindEventHandler, pManager);
    pRoot->RegisterFunction("unbindEventHandler", "sx", FunctionUnbindEventHandler, pManager);
    pRoot->RegisterFunction("triggerEvent", "s|x*", FunctionTriggerEvent, pManager);

    CEventHandlers* pEvents = pManager->GetEventHandlers();
    // These class pointers must be stored before any event is triggered, because Trigger tags each
    // event object with one of them.
    pEvents->m_pEventClass = pRoot->NewClass("Event", nullptr);
    // The setter is nullptr, so the property is read-only.
    pEvents->m_pEventClass->AddProperty(pManager, "name", ARGUMENT_STRING, FunctionEventGetName, nullptr);
    pEvents->m_pEventClass->AddProperty(pManager, "description", ARGUMENT_STRING, FunctionEventGetDescription, nullptr);
    // Created after Event because Event is its base class, which gives cancellable events the name
    // and description properties too.
    pEvents->m_pCancellableEventClass = pRoot->NewClass("CancellableEvent", pEvents->m_pEventClass);
    pEvents->m_pCancellableEventClass->RegisterFunction("preventDefault", "t", FunctionPreventDefault, pManager);
    pEvents->m_pCancellableEventClass->RegisterFunction("isDefaultPrevented", "t", FunctionIsDefaultPrevented,
                                                        pManager);
}

} // namespace Lumen3D
