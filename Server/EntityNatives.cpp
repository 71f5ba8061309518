// The element classes of the game namespace "gta" and the members of those
// that stand in the world: entities (model, interior, matrix, heading),
// physicals (velocities) and peds (skin, vehicle, health, weapons).
#include "Engine/Script/Scripting.h"
#include "Server/ElementArguments.h"
#include "Server/Elements/Ped.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GameNatives.h"

namespace Lumen3D
{

namespace
{

// Each This helper returns the element the call is made on, as ThisElement checks it against the
// given type and class name; every native below returns false when it gets null.
CServerEntity* ThisEntity(CNativeState* pState, void* pUserData)
{
    return ThisElement<CServerEntity>(pState, pUserData, ELEMENT_ENTITY, "Entity");
}

CServerPhysical* ThisPhysical(CNativeState* pState, void* pUserData)
{
    return ThisElement<CServerPhysical>(pState, pUserData, ELEMENT_PHYSICAL, "Physical");
}

CServerPed* ThisPed(CNativeState* pState, void* pUserData)
{
    return ThisElement<CServerPed>(pState, pUserData, ELEMENT_PED, "Ped");
}

bool FunctionEntityGetModelIndex(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    if (pEntity == nullptr)
        return false;
    pState->m_RVal.AddNumber(pEntity->m_iModelIndex);
    return true;
}

bool FunctionEntitySetModelIndex(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    int32_t iModel;
    // A missing element or a failed argument check returns false before anything changes.
    if (pEntity == nullptr || !pState->CheckNumber(0, iModel))
        return false;
    // SetModelIndex is virtual, so on a vehicle this also redraws its colours through
    // CServerVehicle::SetModelIndex.
    pEntity->SetModelIndex(iModel);
    return true;
}

bool FunctionEntityGetInterior(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    if (pEntity == nullptr)
        return false;
    // The byte is widened to a 32-bit number, so scripts see values from 0 to 255.
    pState->m_RVal.AddNumber(static_cast<int32_t>(pEntity->m_ucInterior));
    return true;
}

bool FunctionEntitySetInterior(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    uint8_t ucInterior;
    if (pEntity == nullptr || !pState->CheckNumber(0, ucInterior))
        return false;
    pEntity->SetInterior(ucInterior);
    return true;
}

bool FunctionEntityGetMatrix(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    if (pEntity == nullptr)
        return false;
    pState->m_RVal.AddMatrix4x4(pEntity->m_Matrix);
    return true;
}

bool FunctionEntitySetMatrix(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    CMatrix4x4 matNew;
    if (pEntity == nullptr || !pState->CheckMatrix4x4(0, matNew))
        return false;
    // The matrix goes straight into the member; unlike the heading setter, no virtual call runs
    // and nothing is sent from here.
    pEntity->m_Matrix = matNew;
    return true;
}

bool FunctionEntityGetHeading(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    if (pEntity == nullptr)
        return false;
    // GetHeading is virtual, and a ped answers with its own m_fHeading.
    pState->m_RVal.AddNumber(pEntity->GetHeading());
    return true;
}

bool FunctionEntitySetHeading(CNativeState* pState, int, void* pUserData)
{
    CServerEntity* pEntity = ThisEntity(pState, pUserData);
    float fHeading;
    if (pEntity == nullptr || !pState->CheckNumber(0, fHeading))
        return false;
    // SetHeading is virtual, so peds run CServerPed's override.
    pEntity->SetHeading(fHeading);
    return true;
}

// The pointer-to-member parameter lets one body serve several fields; RegisterEntityFunctions
// instantiates it for m_vecVelocity and m_vecTurnVelocity.
template <CVector3D CServerPhysical::*VECTOR> bool FunctionPhysicalGetVector(CNativeState* pState, int, void* pUserData)
{
    CServerPhysical* pPhysical = ThisPhysical(pState, pUserData);
    if (pPhysical == nullptr)
        return false;
    pState->m_RVal.AddVector3D(pPhysical->*VECTOR);
    return true;
}

template <CVector3D CServerPhysical::*VECTOR> bool FunctionPhysicalSetVector(CNativeState* pState, int, void* pUserData)
{
    CServerPhysical* pPhysical = ThisPhysical(pState, pUserData);
    CVector3D vecValue;
    if (pPhysical == nullptr || !pState->CheckVector3D(0, vecValue))
        return false;
    // The vector is only stored; no packet is sent from here.
    pPhysical->*VECTOR = vecValue;
    return true;
}

/// The vehicle the ped sits in, when the element still exists; null otherwise.
CNetObject* GetPedVehicle(CServerPed* pPed)
{
    // Only the inside state counts, so a ped still entering or already exiting reports no vehicle
    // even when it holds a vehicle id.
    if (pPed->m_eVehicleEnteringState != VEHICLE_ENTERING_INSIDE || pPed->m_iVehicleId == INVALID_NETWORK_ID ||
        pPed->GetManager() == nullptr)
        return nullptr;
    return pPed->GetManager()->GetObjectFromId(pPed->m_iVehicleId);
}

bool FunctionPedGetVehicle(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    if (pPed == nullptr)
        return false;
    pState->m_RVal.AddObject(GetPedVehicle(pPed));
    return true;
}

bool FunctionPedGetSeat(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    if (pPed == nullptr)
        return false;
    // This is the same test as GetPedVehicle without the lookup. A ped in state 1 with a vehicle
    // id still gets -1, while an inside ped gets its seat even if the vehicle element is gone.
    bool bSeated = pPed->m_iVehicleId != INVALID_NETWORK_ID && pPed->m_eVehicleEnteringState == VEHICLE_ENTERING_INSIDE;
    pState->m_RVal.AddNumber(bSeated ? static_cast<int32_t>(pPed->m_ucSeat) : -1);
    return true;
}

// This serves the float members health and armour, each chosen by pointer-to-member at
// registration.
template <float CServerPed::*VALUE> bool FunctionPedGetNumber(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    if (pPed == nullptr)
        return false;
    pState->m_RVal.AddNumber(pPed->*VALUE);
    return true;
}

// T is the member's own type, uint16_t or uint8_t here, and the value is widened to int32_t, so
// ammunition of 65535 stays 65535.
template <typename T, T CServerPed::*VALUE> bool FunctionPedGetInteger(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    if (pPed == nullptr)
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pPed->*VALUE));
    return true;
}

bool FunctionPedGetIsEnteringVehicle(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    if (pPed == nullptr)
        return false;
    // States 1 and 2 both count as entering; the inside state 3 does not.
    pState->m_RVal.AddBoolean(pPed->m_eVehicleEnteringState == VEHICLE_ENTERING_1 ||
                              pPed->m_eVehicleEnteringState == VEHICLE_ENTERING_2);
    return true;
}

bool FunctionPedGetIsExitingVehicle(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    if (pPed == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pPed->m_eVehicleEnteringState == VEHICLE_ENTERING_EXITING);
    return true;
}

// warpIntoVehicle (vehicle or null, seat): null takes the ped out of whatever it sits in.
bool FunctionPedWarpIntoVehicle(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    if (pPed == nullptr)
        return false;
    // The vehicle argument is checked before the seat, and a failure there is reported through
    // m_bHasError, which is tested next. A null vehicle is accepted as the way out.
    auto* pVehicle = CheckElementArgument<CServerVehicle>(pState, pUserData, 0, ELEMENT_VEHICLE, "Vehicle", true);
    uint8_t ucSeat;
    if (pState->m_bHasError || !pState->CheckNumber(1, ucSeat))
        return false;
    // A vehicle seats the ped inside at the given seat; null sets the none state with seat 0.
    if (pVehicle)
        pPed->SetVehicleEnteringState(pVehicle, ucSeat, VEHICLE_ENTERING_INSIDE);
    else
        pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_ENTERING_NONE);
    return true;
}

// giveWeapon (weapon, ammunition, make current?).
bool FunctionPedGiveWeapon(CNativeState* pState, int, void* pUserData)
{
    CServerPed* pPed = ThisPed(pState, pUserData);
    uint32_t uiWeapon, uiAmmunition;
    if (pPed == nullptr || !pState->CheckNumber(0, uiWeapon) || !pState->CheckNumber(1, uiAmmunition))
        return false;
    // The third argument is optional and defaults to false; it is checked only when a third
    // argument was passed.
    bool bMakeCurrent = false;
    if (pState->GetArgumentCount() > 2 && !pState->CheckBoolean(2, bMakeCurrent))
        return false;
    pPed->GiveWeapon(uiWeapon, uiAmmunition, bMakeCurrent);
    return true;
}

void RegisterPedMembers(ReflectedClass* pPed, ROZOVizova* pServer)
{
    // skin reuses the entity's model index functions, so setting it goes through the same virtual
    // SetModelIndex.
    pPed->AddProperty(pServer, "skin", ARGUMENT_INTEGER, FunctionEntityGetModelIndex, FunctionEntitySetModelIndex);
    // No setter is passed for this property or any ped property after it.
    pPed->AddProperty(pServer, "vehicle", ARGUMENT_NETOBJECT, FunctionPedGetVehicle, nullptr);
    pPed->AddProperty(pServer, "seat", ARGUMENT_INTEGER, FunctionPedGetSeat, nullptr);
    pPed->AddProperty(pServer, "health", ARGUMENT_FLOAT, FunctionPedGetNumber<&CServerPed::m_fHealth>, nullptr);
    pPed->AddProperty(pServer, "armour", ARGUMENT_FLOAT, FunctionPedGetNumber<&CServerPed::m_fArmour>, nullptr);
    pPed->AddProperty(pServer, "weapon", ARGUMENT_INTEGER, FunctionPedGetInteger<uint16_t, &CServerPed::m_usWeapon>,
                      nullptr);
    pPed->AddProperty(pServer, "weaponAmmunition", ARGUMENT_INTEGER,
                      FunctionPedGetInteger<uint16_t, &CServerPed::m_usWeaponAmmunition>, nullptr);
    pPed->AddProperty(pServer, "weaponClipAmmunition", ARGUMENT_INTEGER,
                      FunctionPedGetInteger<uint16_t, &CServerPed::m_usWeaponClipAmmunition>, nullptr);
    pPed->AddProperty(pServer, "weaponState", ARGUMENT_INTEGER,
                      FunctionPedGetInteger<uint8_t, &CServerPed::m_ucWeaponState>, nullptr);
    pPed->AddProperty(pServer, "isEnteringVehicle", ARGUMENT_BOOLEAN, FunctionPedGetIsEnteringVehicle, nullptr);
    pPed->AddProperty(pServer, "isExitingVehicle", ARGUMENT_BOOLEAN, FunctionPedGetIsExitingVehicle, nullptr);
    pPed->RegisterFunction("warpIntoVehicle", "txi", FunctionPedWarpIntoVehicle, pServer);
    pPed->RegisterFunction("giveWeapon", "tii|b", FunctionPedGiveWeapon, pServer);
}

} // namespace

void RegisterEntityFunctions(CScripting* pScripting, ROZOVizova* pServer, CElementClasses& Classes)
{
    // The game namespace is reachable both as gta and as game.
    ReflectedNamespace* pGame = pScripting->GetRoot()->AddNamespace("gta");
    pGame->SetAlias("game");
    // Each class is made under its parent and stored in Classes under its element type, with
    // parents made first: Entity under the element class, Physical under Entity, and Ped under
    // Physical.
    ReflectedClass* pElement = Classes.Get(ELEMENT_ELEMENT);

    ReflectedClass* pEntity = pGame->NewClass("Entity", pElement);
    pEntity->AddProperty(pServer, "modelIndex", ARGUMENT_INTEGER, FunctionEntityGetModelIndex,
                         FunctionEntitySetModelIndex);
    pEntity->AddProperty(pServer, "interior", ARGUMENT_INTEGER, FunctionEntityGetInterior, FunctionEntitySetInterior);
    pEntity->AddProperty(pServer, "matrix", ARGUMENT_MATRIX4X4, FunctionEntityGetMatrix, FunctionEntitySetMatrix);
    pEntity->AddProperty(pServer, "heading", ARGUMENT_FLOAT, FunctionEntityGetHeading, FunctionEntitySetHeading);
    Classes.Set(ELEMENT_ENTITY, pEntity);

    ReflectedClass* pPhysical = pGame->NewClass("Physical", pEntity);
    pPhysical->AddProperty(pServer, "velocity", ARGUMENT_VECTOR3D,
                           FunctionPhysicalGetVector<&CServerPhysical::m_vecVelocity>,
                           FunctionPhysicalSetVector<&CServerPhysical::m_vecVelocity>);
    pPhysical->AddProperty(pServer, "turnVelocity", ARGUMENT_VECTOR3D,
                           FunctionPhysicalGetVector<&CServerPhysical::m_vecTurnVelocity>,
                           FunctionPhysicalSetVector<&CServerPhysical::m_vecTurnVelocity>);
    Classes.Set(ELEMENT_PHYSICAL, pPhysical);

    ReflectedClass* pPed = pGame->NewClass("Ped", pPhysical);
    RegisterPedMembers(pPed, pServer);
    Classes.Set(ELEMENT_PED, pPed);
    // Player gets no members of its own here; it is made with Ped as its parent.
    Classes.Set(ELEMENT_PLAYER, pGame->NewClass("Player", pPed));
    // Vehicle registration runs after Physical and Ped are stored in Classes.
    RegisterVehicleFunctions(pScripting, pServer, Classes);
    // Blip, Pickup, Marker and Dummy sit directly under the element class, Object under Physical
    // and Building under Entity.
    Classes.Set(ELEMENT_BLIP, pGame->NewClass("Blip", pElement));
    Classes.Set(ELEMENT_OBJECT, pGame->NewClass("Object", pPhysical));
    Classes.Set(ELEMENT_BUILDING, pGame->NewClass("Building", pEntity));
    Classes.Set(ELEMENT_PICKUP, pGame->NewClass("Pickup", pElement));
    Classes.Set(ELEMENT_MARKER, pGame->NewClass("Marker", pElement));
    // Dummy is the last class stored in Classes; the car generator class that follows is not
    // stored there.
    Classes.Set(ELEMENT_DUMMY, pGame->NewClass("Dummy", pElement));
    // Clients make car generators; the server only names the class.
    pGame->NewClass("CarGenerator", pElement);
}

} // namespace Lumen3D
