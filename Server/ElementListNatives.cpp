// The root functions over the element registry: registering and destroying an
// element, finding one by id or name, and listing or counting those of a class.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/Scripting.h"
#include "Server/ElementArguments.h"
#include "Server/GameNatives.h"

#include <string>

namespace Lumen3D
{

namespace
{

// Every root function here starts with this. It reports the error itself when the server keeps no
// manager, so callers only test for null and return false.
CNetObjectMgr* Objects(CNativeState* pState, void* pUserData)
{
    CNetObjectMgr* pObjects = GameServer(pUserData)->GetObjectMgr();
    if (pObjects == nullptr)
        pState->Error("The server keeps no elements");
    return pObjects;
}

// Backs both registerNetObject and its obsolete alias addToWorld. The script gets the manager's
// own success flag as a boolean.
bool FunctionRegisterNetObject(CNativeState* pState, int, void* pUserData)
{
    CNetObjectMgr* pObjects = Objects(pState, pUserData);
    // The argument is checked only when a manager exists, so a missing manager produces a single
    // error rather than two.
    CNetObject* pObject = pObjects ? CheckElementArgument(pState, pUserData, 0, ELEMENT_ELEMENT, "Element") : nullptr;
    if (pObject == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pObjects->RegisterNetObject(pObject));
    return true;
}

bool FunctionDestroyElement(CNativeState* pState, int, void* pUserData)
{
    CNetObjectMgr* pObjects = Objects(pState, pUserData);
    CNetObject* pObject = pObjects ? CheckElementArgument(pState, pUserData, 0, ELEMENT_ELEMENT, "Element") : nullptr;
    // A null result covers both the manager error and an argument error, which have already been
    // reported.
    if (pObject == nullptr)
        return false;
    // The script's value may be the last reference; the element must outlive its own destruction.
    Strong<CNetObject> pKeep(pObject);
    // pKeep is released only when the function returns, after the result has been added, so
    // DestroyObject never runs on memory the call itself could free.
    pState->m_RVal.AddBoolean(pObjects->DestroyObject(pObject, true, false));
    return true;
}

/// Every registered element whose type includes the mask, in registry order.
void AddElementsOfType(CNativeState* pState, CNetObjectMgr* pObjects, int32_t iMask)
{
    // pElements holds the new array while it is filled; Detach hands it to the return values, so a
    // single array is returned however many elements match, and an empty one when none do.
    auto pElements = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    // The mask is passed straight to the manager, which selects by element type, so a base-class
    // mask such as ELEMENT_ELEMENT also yields the derived types.
    pObjects->ForEachObject(iMask, [&pElements](CNetObject* pObject) { pElements->AddObject(pObject); });
    pState->m_RVal.Append(pElements.Detach());
}

bool FunctionGetElementsByType(CNativeState* pState, int, void* pUserData)
{
    CNetObjectMgr* pObjects = Objects(pState, pUserData);
    int32_t iMask;
    if (pObjects == nullptr || !pState->CheckNumber(0, iMask))
        return false;
    AddElementsOfType(pState, pObjects, iMask);
    return true;
}

bool FunctionGetElementFromId(CNativeState* pState, int, void* pUserData)
{
    CNetObjectMgr* pObjects = Objects(pState, pUserData);
    int32_t iId;
    if (pObjects == nullptr || !pState->CheckNumber(0, iId))
        return false;
    // A negative id never reaches the manager and returns null. A valid but unused id returns
    // whatever GetObjectFromId gives.
    pState->m_RVal.AddObject(iId < 0 ? nullptr : pObjects->GetObjectFromId(iId));
    return true;
}

bool FunctionGetElementFromName(CNativeState* pState, int, void* pUserData)
{
    CNetObjectMgr* pObjects = Objects(pState, pUserData);
    const char* szName;
    size_t uiLength;
    if (pObjects == nullptr || !pState->CheckString(0, szName, &uiLength))
        return false;
    // The name is built from the reported length, so a name with an embedded zero byte is looked
    // up whole rather than cut at the zero.
    pState->m_RVal.AddObject(pObjects->GetObjectFromName(std::string(szName, uiLength)));
    return true;
}

// One instantiation per mask, so each list function is a plain function pointer and needs no user
// data beyond the server.
template <int32_t MASK> bool FunctionGetElementsOf(CNativeState* pState, int, void* pUserData)
{
    CNetObjectMgr* pObjects = Objects(pState, pUserData);
    if (pObjects == nullptr)
        return false;
    AddElementsOfType(pState, pObjects, MASK);
    return true;
}

template <int32_t MASK> bool FunctionGetCountOf(CNativeState* pState, int, void* pUserData)
{
    CNetObjectMgr* pObjects = Objects(pState, pUserData);
    if (pObjects == nullptr)
        return false;
    // Counting walks the registry like the list does, but builds no array; the count is 64-bit and
    // pushed as a number.
    int64_t iCount = 0;
    pObjects->ForEachObject(MASK, [&iCount](CNetObject*) { ++iCount; });
    pState->m_RVal.AddNumber(iCount);
    return true;
}

// One row of the table below: the names of a list function and a count function, plus their
// handlers for the same mask.
struct tElementList
{
    const char* m_szList;
    const char* m_szCount;
    tNativeFunction m_pfnList;
    tNativeFunction m_pfnCount;
};

template <int32_t MASK> constexpr tElementList List(const char* szList, const char* szCount)
{
    return {szList, szCount, FunctionGetElementsOf<MASK>, FunctionGetCountOf<MASK>};
}

// The table has eleven rows, so registration adds twenty-two root functions; adding a type means
// adding one row here.
const tElementList ELEMENT_LISTS[] = {
    List<ELEMENT_ELEMENT>("getElements", "getElementCount"),    List<ELEMENT_BLIP>("getBlips", "getBlipCount"),
    List<ELEMENT_BUILDING>("getBuildings", "getBuildingCount"), List<ELEMENT_MARKER>("getMarkers", "getMarkerCount"),
    List<ELEMENT_OBJECT>("getObjects", "getObjectCount"),       List<ELEMENT_PED>("getPeds", "getPedCount"),
    List<ELEMENT_PHYSICAL>("getPhysicals", "getPhysicalCount"), List<ELEMENT_PICKUP>("getPickups", "getPickupCount"),
    List<ELEMENT_PLAYER>("getPlayers", "getPlayerCount"),       List<ELEMENT_TRAIN>("getTrains", "getTrainCount"),
    List<ELEMENT_VEHICLE>("getVehicles", "getVehicleCount"),
};

} // namespace

// The server pointer is passed as user data to every function, and GameServer casts it back in
// each handler.
void RegisterElementListFunctions(CScripting* pScripting, ROZOVizova* pServer)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();
    pRoot->RegisterFunction("registerNetObject", "x", FunctionRegisterNetObject, pServer);
    // Uses the same handler as registerNetObject, flagged obsolete, so both names behave the same.
    pRoot->RegisterFunction("addToWorld", "x", FunctionRegisterNetObject, pServer, REFLECTED_FLAG_OBSOLETE);
    pRoot->RegisterFunction("destroyElement", "x", FunctionDestroyElement, pServer);
    pRoot->RegisterFunction("getElementsByType", "i", FunctionGetElementsByType, pServer);
    pRoot->RegisterFunction("getElementFromId", "i", FunctionGetElementFromId, pServer);
    pRoot->RegisterFunction("getElementFromName", "s", FunctionGetElementFromName, pServer);
    for (const tElementList& List : ELEMENT_LISTS)
    {
        pRoot->RegisterFunction(List.m_szList, "", List.m_pfnList, pServer);
        pRoot->RegisterFunction(List.m_szCount, "", List.m_pfnCount, pServer);
    }
}

} // namespace Lumen3D
