// The script class "Element" (every networked element: identity, replication
// flags, syncer, dimension, parent, name, owner, distances, placement and
// data) and its companion "NetObjectFlags", the live view of the flags.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/Scripting.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/Resource.h"
#include "Server/DataNatives.h"
#include "Server/ElementArguments.h"
#include "Server/GameNatives.h"
#include "Server/NetObjectFlagsView.h"

#include <string_view>

namespace Lumen3D
{

namespace
{

// The `this` check for every Element native, and for the data methods registered through
// RegisterDataFunctions. The class comes from Classes under ELEMENT_ELEMENT, so it works only
// after RegisterElementFunctions has set that entry.
CNetObject* ThisObject(CNativeState* pState, void* pUserData)
{
    return ThisElement(pState, pUserData, ELEMENT_ELEMENT, "Element");
}

// Like every getter below, it returns false when ThisObject has already reported the error, and
// otherwise pushes exactly one value.
bool FunctionElementGetId(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddNumber(pObject->GetId());
    return true;
}

bool FunctionElementGetType(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddNumber(pObject->GetType());
    return true;
}

bool FunctionElementGetNetFlags(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    ReflectedClass* pClass = GameServer(pUserData)->GetElementClasses().m_pNetObjectFlags;
    // Each read of netFlags creates a new view. The view does not copy the flags: it reads and
    // writes the element's flags through the NetObjectFlags handlers, so two views of one element
    // always agree.
    auto pView = Strong<CNetObjectFlagsView>::Adopt(new CNetObjectFlagsView(pObject, pClass));
    pState->m_RVal.AddObject(pView.Get());
    return true;
}

bool FunctionElementGetIsLocal(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pObject->IsLocal());
    return true;
}

// The server's local machine is the console, which syncs nothing, so a networked element is normally not ours.
bool FunctionElementGetIsSyncer(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    const CNetMachines& Machines = GameServer(pUserData)->GetMachines();
    // With no local machine index, or for a local element, the answer is true. Otherwise the
    // indices are compared: for a local index 0 and a syncer index 2, isSyncer is false.
    bool bSyncer = true;
    if (Machines.GetLocalIndex() != INVALID_CLIENT_ID && !pObject->IsLocal())
        bSyncer = pObject->GetSyncerIndex() == Machines.GetLocalIndex();
    pState->m_RVal.AddBoolean(bSyncer);
    return true;
}

// The server owns every element.
bool FunctionElementGetIsOwner(CNativeState* pState, int, void* pUserData)
{
    if (ThisObject(pState, pUserData) == nullptr)
        return false;
    // Answers true for any valid `this`; the check still runs so a wrong `this` reports an error.
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionElementGetSyncer(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddObject(pObject->GetSyncer());
    return true;
}

// A number names a client slot; a client or null replaces the syncer unless a script forced the current one.
bool FunctionElementSetSyncer(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    const CArgument* pValue = pState->GetArgument(0);
    // A number is taken as a slot index and goes to SetSyncerId. Unlike the client path, it
    // applies even when NETOBJECT_FORCED_SYNCER is set.
    if (pValue && pValue->IsNumber())
    {
        int32_t iIndex;
        if (!pState->CheckNumber(0, iIndex))
            return false;
        pObject->SetSyncerId(iIndex);
        return true;
    }
    CBaseObject* pClientObject;
    // Nullable, so null passes through and clears the syncer via SetSyncer(nullptr, false).
    if (!pState->CheckClass(GameServer(pUserData)->GetClientClass(), 0, true, &pClientObject))
        return false;
    auto* pClient = dynamic_cast<CNetMachine*>(pClientObject);
    // An object that carries the Client class but is not a CNetMachine is refused, in line with
    // CheckClientArgument.
    if (pClientObject && pClient == nullptr)
        return pState->Error("Expected %s for argument %d", "Client", 1);
    // With a forced syncer the assignment is skipped silently and the setter still succeeds; only
    // the setSyncer method can override it.
    if (!pObject->HasFlag(NETOBJECT_FORCED_SYNCER))
        pObject->SetSyncer(pClient, false);
    return true;
}

bool FunctionElementGetSyncerId(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddNumber(pObject->GetSyncerIndex());
    return true;
}

bool FunctionElementSetSyncerId(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    int32_t iIndex;
    if (pObject == nullptr || !pState->CheckNumber(0, iIndex))
        return false;
    // No check on the current flags: this path always replaces the syncer, like the numeric branch
    // of the syncer setter.
    pObject->SetSyncerId(iIndex);
    return true;
}

bool FunctionElementGetDimension(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddNumber(pObject->GetDimension());
    return true;
}

bool FunctionElementSetDimension(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    int32_t iDimension;
    if (pObject == nullptr || !pState->CheckNumber(0, iDimension))
        return false;
    pObject->SetDimension(iDimension);
    return true;
}

bool FunctionElementGetParent(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddObject(pObject->GetParent());
    return true;
}

bool FunctionElementSetParent(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    // Nullable, so null detaches the element. CheckElementArgument returns null both for a null
    // argument and after an error, so m_bHasError is what tells them apart.
    CNetObject* pParent = CheckElementArgument(pState, pUserData, 0, ELEMENT_ELEMENT, "Element", true);
    if (pState->m_bHasError)
        return false;
    // An element cannot hang below itself or below one of its own children.
    for (CNetObject* p = pParent; p; p = p->GetParent())
    {
        // For example, if A is B's parent and a script sets A.parent = B, the walk goes from B to
        // A, finds A, and refuses. An unrelated parent ends the walk at a root whose parent is
        // null.
        if (p == pObject)
            return pState->Error("Cannot make an element its own ancestor");
    }
    pObject->SetParent(pParent);
    return true;
}

bool FunctionElementGetChildren(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    auto pChildren = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    // Every child slot is scanned and empty ones are skipped, so the array has no holes and
    // follows slot order.
    for (size_t i = 0; i < CNetObject::MAX_CHILDREN; ++i)
    {
        if (CNetObject* pChild = pObject->GetChild(i))
            pChildren->AddObject(pChild);
    }
    pState->m_RVal.Append(pChildren.Detach());
    return true;
}

bool FunctionElementGetName(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    const char* szName = pObject->GetName();
    // A null name is returned as an empty string, so scripts cannot tell an unnamed element from
    // one named "".
    pState->m_RVal.AddString(szName ? szName : "");
    return true;
}

bool FunctionElementSetName(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    const char* szName;
    // CheckString is called without a length here, so the stored name ends at its first zero byte,
    // unlike getElementFromName.
    if (pObject == nullptr || !pState->CheckString(0, szName))
        return false;
    pObject->SetName(szName);
    return true;
}

bool FunctionElementGetResource(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddObject(pObject->GetResource());
    return true;
}

bool FunctionElementSetResource(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    CBaseObject* pResource;
    // Nullable: null clears the element's resource. A non-null object must also be a CResource,
    // checked on the next line.
    if (!pState->CheckClass(GameServer(pUserData)->GetResourceMgr()->m_pResourceClass, 0, true, &pResource))
        return false;
    if (pResource && dynamic_cast<CResource*>(pResource) == nullptr)
        return pState->Error("Expected %s for argument %d", "Resource", 1);
    pObject->SetResource(pResource);
    return true;
}

// IN picks the in or out distance at compile time, so one template serves both properties.
template <bool IN> bool FunctionElementGetStreamDistance(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddNumber(IN ? pObject->m_fStreamInDistance : pObject->m_fStreamOutDistance);
    return true;
}

template <bool IN> bool FunctionElementSetStreamDistance(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    float fDistance;
    // Any number is stored as it stands; no range is enforced here.
    if (pObject == nullptr || !pState->CheckNumber(0, fDistance))
        return false;
    (IN ? pObject->m_fStreamInDistance : pObject->m_fStreamOutDistance) = fDistance;
    return true;
}

bool FunctionElementGetPosition(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    CVector3D vecPosition;
    // A failed read raises a script error rather than returning undefined; the same holds for the
    // other three placement handlers.
    if (!pObject->GetPosition(vecPosition))
        return pState->Error("Unable to get position");
    pState->m_RVal.AddVector3D(vecPosition);
    return true;
}

bool FunctionElementSetPosition(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    CVector3D vecPosition;
    if (pObject == nullptr || !pState->CheckVector3D(0, vecPosition))
        return false;
    if (!pObject->SetPosition(vecPosition))
        return pState->Error("Unable to set position");
    return true;
}

bool FunctionElementGetRotation(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    CVector3D vecRotation;
    if (!pObject->GetRotation(vecRotation))
        return pState->Error("Unable to get rotation");
    pState->m_RVal.AddVector3D(vecRotation);
    return true;
}

bool FunctionElementSetRotation(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    CVector3D vecRotation;
    if (pObject == nullptr || !pState->CheckVector3D(0, vecRotation))
        return false;
    if (!pObject->SetRotation(vecRotation))
        return pState->Error("Unable to set the rotation");
    return true;
}

bool FunctionElementIsType(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    int32_t iMask;
    if (pObject == nullptr || !pState->CheckNumber(0, iMask))
        return false;
    // The mask is handed to IsType, the same test the element lists use.
    pState->m_RVal.AddBoolean(pObject->IsType(iMask));
    return true;
}

// setSyncer (client or null, forced?): applied even over a forced syncer.
bool FunctionElementSetSyncerMethod(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    CBaseObject* pClientObject;
    if (!pState->CheckClass(GameServer(pUserData)->GetClientClass(), 0, true, &pClientObject))
        return false;
    auto* pClient = dynamic_cast<CNetMachine*>(pClientObject);
    if (pClientObject && pClient == nullptr)
        return pState->Error("Expected %s for argument %d", "Client", 1);
    // The second argument is optional and defaults to false. A non-boolean second argument fails
    // the call.
    bool bForced = false;
    if (pState->GetArgumentCount() > 1 && !pState->CheckBoolean(1, bForced))
        return false;
    // Applied even when the current syncer is forced, so this method is the way to replace or
    // unforce one.
    pObject->SetSyncer(pClient, bForced);
    return true;
}

bool FunctionElementIsCreatedFor(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    // The client is checked only after `this` succeeds. A null pClient stands for either failure,
    // both already reported.
    CNetMachine* pClient = pObject ? CheckClientArgument(pState, pUserData, 0) : nullptr;
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pObject->IsCreatedFor(pClient));
    return true;
}

bool FunctionElementExistsFor(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    CNetMachine* pClient = pObject ? CheckClientArgument(pState, pUserData, 0) : nullptr;
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pObject->ExistsFor(pClient));
    return true;
}

bool FunctionElementSetExistsFor(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    CNetMachine* pClient = pObject ? CheckClientArgument(pState, pUserData, 0) : nullptr;
    bool bExists;
    // Both arguments are required; the boolean is read only after the client has passed its check.
    if (pClient == nullptr || !pState->CheckBoolean(1, bExists))
        return false;
    pObject->SetExistsFor(pClient, bExists);
    return true;
}

bool FunctionElementClearExistsFor(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisObject(pState, pUserData);
    if (pObject == nullptr)
        return false;
    pObject->ClearExistsFor();
    return true;
}

// One row per flag property. m_bWritable decides whether a setter is registered, so read-only
// flags have no setter at all.
struct tFlagProperty
{
    const char* m_szName;
    uint16_t m_usFlag;
    bool m_bWritable;
};

// Twelve rows. Registered and deleting are read-only, because the registry manages them; the other
// ten can be set from scripts.
const tFlagProperty FLAG_PROPERTIES[] = {
    {"registered", NETOBJECT_REGISTERED, false},
    {"deleting", NETOBJECT_DELETING, false},
    {"onAllDimensions", NETOBJECT_ON_ALL_DIMENSIONS, true},
    {"forcedSyncer", NETOBJECT_FORCED_SYNCER, true},
    {"findSyncer", NETOBJECT_FIND_SYNCER, true},
    {"sendSync", NETOBJECT_SEND_SYNC, true},
    {"distanceStreaming", NETOBJECT_DISTANCE_STREAMING, true},
    {"alwaysExistForSyncer", NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true},
    {"defaultExistance", NETOBJECT_DEFAULT_EXISTANCE, true},
    {"transient", NETOBJECT_TRANSIENT, true},
    {"onlySyncIfDetached", NETOBJECT_ONLY_SYNC_IF_DETACHED, true},
    {"networked", NETOBJECT_NETWORKED, true},
};

/// The element behind a flags view; null after reporting the error (also once the element is gone).
CNetObject* ThisFlagsObject(CNativeState* pState)
{
    // The view is checked by type alone; no class is passed.
    auto* pView = pState->GetThisAs<CNetObjectFlagsView>(nullptr, "NetObjectFlags");
    if (pView == nullptr)
        return nullptr;
    // The view's element may be gone, and a deleted element that has left the registry is refused
    // even while scripts still hold it.
    CNetObject* pObject = pView->GetObject();
    // A destroyed element stays marked as deleting once it has left the registry; only scripts keep it.
    if (pObject == nullptr || (pObject->HasFlag(NETOBJECT_DELETING) && !pObject->HasFlag(NETOBJECT_REGISTERED)))
    {
        pState->Error("The element no longer exists");
        return nullptr;
    }
    return pObject;
}

// The user data of the flag properties is their row of the table above.
bool FunctionFlagGet(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisFlagsObject(pState);
    if (pObject == nullptr)
        return false;
    // The row that was registered as this property's user data supplies the flag bit, so a single
    // handler serves every flag.
    pState->m_RVal.AddBoolean(pObject->HasFlag(static_cast<const tFlagProperty*>(pUserData)->m_usFlag));
    return true;
}

bool FunctionFlagSet(CNativeState* pState, int, void* pUserData)
{
    CNetObject* pObject = ThisFlagsObject(pState);
    bool bSet;
    if (pObject == nullptr || !pState->CheckBoolean(0, bSet))
        return false;
    pObject->SetFlag(static_cast<const tFlagProperty*>(pUserData)->m_usFlag, bSet);
    return true;
}

} // namespace

void RegisterElementFunctions(CScripting* pScripting, ROZOVizova* pServer, CElementClasses& Classes)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();
    // Created first and stored in Classes, where the netFlags getter looks up the class for each
    // new view.
    ReflectedClass* pFlags = pRoot->NewClass("NetObjectFlags", nullptr);
    for (const tFlagProperty& Flag : FLAG_PROPERTIES)
    {
        // The table row itself becomes the property's user data, and FunctionFlagGet and
        // FunctionFlagSet only read it.
        pFlags->AddProperty(const_cast<tFlagProperty*>(&Flag), Flag.m_szName, ARGUMENT_BOOLEAN, FunctionFlagGet,
                            Flag.m_bWritable ? FunctionFlagSet : nullptr);
    }
    Classes.m_pNetObjectFlags = pFlags;

    ReflectedClass* pClass = pRoot->NewClass("Element", nullptr);
    // This entry is what ThisElement and CheckElementArgument look up under ELEMENT_ELEMENT;
    // without it every Element native would fail its check.
    Classes.Set(ELEMENT_ELEMENT, pClass);
    pClass->AddProperty(pServer, "id", ARGUMENT_INTEGER, FunctionElementGetId, nullptr);
    pClass->AddProperty(pServer, "type", ARGUMENT_INTEGER, FunctionElementGetType, nullptr);
    pClass->AddProperty(pServer, "netFlags", ARGUMENT_OBJECT, FunctionElementGetNetFlags, nullptr);
    pClass->AddProperty(pServer, "isLocal", ARGUMENT_BOOLEAN, FunctionElementGetIsLocal, nullptr);
    pClass->AddProperty(pServer, "isSyncer", ARGUMENT_BOOLEAN, FunctionElementGetIsSyncer, nullptr);
    pClass->AddProperty(pServer, "isOwner", ARGUMENT_BOOLEAN, FunctionElementGetIsOwner, nullptr);
    // The property setter leaves a forced syncer in place, while the setSyncer method further down
    // can override it.
    pClass->AddProperty(pServer, "syncer", ARGUMENT_OBJECT, FunctionElementGetSyncer, FunctionElementSetSyncer);
    pClass->AddProperty(pServer, "syncerId", ARGUMENT_INTEGER, FunctionElementGetSyncerId, FunctionElementSetSyncerId);
    pClass->AddProperty(pServer, "dimension", ARGUMENT_INTEGER, FunctionElementGetDimension,
                        FunctionElementSetDimension);
    pClass->AddProperty(pServer, "parent", ARGUMENT_NETOBJECT, FunctionElementGetParent, FunctionElementSetParent);
    pClass->AddProperty(pServer, "children", ARGUMENT_ARRAY, FunctionElementGetChildren, nullptr);
    pClass->AddProperty(pServer, "name", ARGUMENT_STRING, FunctionElementGetName, FunctionElementSetName);
    pClass->AddProperty(pServer, "resource", ARGUMENT_OBJECT, FunctionElementGetResource, FunctionElementSetResource);
    pClass->AddProperty(pServer, "streamInDistance", ARGUMENT_FLOAT, FunctionElementGetStreamDistance<true>,
                        FunctionElementSetStreamDistance<true>);
    pClass->AddProperty(pServer, "streamOutDistance", ARGUMENT_FLOAT, FunctionElementGetStreamDistance<false>,
                        FunctionElementSetStreamDistance<false>);
    pClass->AddProperty(pServer, "position", ARGUMENT_VECTOR3D, FunctionElementGetPosition, FunctionElementSetPosition);
    pClass->AddProperty(pServer, "rotation", ARGUMENT_VECTOR3D, FunctionElementGetRotation, FunctionElementSetRotation);
    pClass->RegisterFunction("isType", "ti", FunctionElementIsType, pServer);
    // The data methods resolve `this` through ThisObject, so they get the same element check as
    // the properties.
    DataNatives::RegisterDataFunctions<ThisObject>(pClass, pServer);
    pClass->RegisterFunction("setSyncer", "tx|b", FunctionElementSetSyncerMethod, pServer);
    pClass->RegisterFunction("isCreatedFor", "tx", FunctionElementIsCreatedFor, pServer);
    pClass->RegisterFunction("existsFor", "tx", FunctionElementExistsFor, pServer);
    pClass->RegisterFunction("setExistsFor", "txb", FunctionElementSetExistsFor, pServer);
    pClass->RegisterFunction("clearExistsFor", "t", FunctionElementClearExistsFor, pServer);
    // The rotation handlers are also registered as methods, sharing the property handlers, so the
    // value argument is at index 0 in both forms.
    pClass->RegisterFunction("getRotation", "t", FunctionElementGetRotation, pServer);
    pClass->RegisterFunction("setRotation", "tv", FunctionElementSetRotation, pServer);
}

} // namespace Lumen3D
