// The classes "Vehicle" and "Train" of the game namespace: locks, engine,
// colours, grip, repair and occupants, and a train's track state.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/Scripting.h"
#include "Server/ElementArguments.h"
#include "Server/Elements/Ped.h"
#include "Server/Elements/Train.h"
#include "Server/GameNatives.h"

#include <array>

namespace Lumen3D
{

namespace
{

// Door lock states run from 0 to this.
constexpr uint32_t MAX_LOCK_STATUS = 6;
// Only these two states are named here. setLocked writes one of them, and getLocked treats any
// status above 1 as locked, so 0 and 1 read as unlocked and 2 through 6 as locked.
constexpr uint32_t LOCK_STATUS_UNLOCKED = 1;
constexpr uint32_t LOCK_STATUS_LOCKED = 2;
// Fills the third and fourth colour of setRGBColours when the script leaves them out.
constexpr uint32_t DEFAULT_RGB_COLOUR = 0xFF000000;

// Both helpers give null when the script's object is not of the wanted element type, and every
// native below then returns false at once.
CServerVehicle* ThisVehicle(CNativeState* pState, void* pUserData)
{
    return ThisElement<CServerVehicle>(pState, pUserData, ELEMENT_VEHICLE, "Vehicle");
}

CServerTrain* ThisTrain(CNativeState* pState, void* pUserData)
{
    return ThisElement<CServerTrain>(pState, pUserData, ELEMENT_TRAIN, "Train");
}

bool FunctionVehicleGetLocked(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    // For example, lockedStatus 4 gives true and 1 gives false.
    pState->m_RVal.AddBoolean(pVehicle->m_uiLockedStatus > LOCK_STATUS_UNLOCKED);
    return true;
}

bool FunctionVehicleSetLocked(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    bool bLocked;
    if (pVehicle == nullptr || !pState->CheckBoolean(0, bLocked))
        return false;
    // Only the two named states are written, so after locked = true a script reading lockedStatus
    // gets 2, whatever finer status the vehicle held before.
    pVehicle->SetDoorsLocked(bLocked ? LOCK_STATUS_LOCKED : LOCK_STATUS_UNLOCKED);
    return true;
}

bool FunctionVehicleGetLockedStatus(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    pState->m_RVal.AddNumber(static_cast<int64_t>(pVehicle->m_uiLockedStatus));
    return true;
}

bool FunctionVehicleSetLockedStatus(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    int64_t iStatus;
    if (pVehicle == nullptr || !pState->CheckNumber(0, iStatus))
        return false;
    // Negative numbers are no status either; as unsigned they would pass for large ones.
    if (iStatus < 0 || iStatus > static_cast<int64_t>(MAX_LOCK_STATUS))
        return pState->Error("invalid vehicle lock status");
    // The range check above makes this cast exact. Both lock setters go through SetDoorsLocked
    // rather than writing the field.
    pVehicle->SetDoorsLocked(static_cast<uint32_t>(iStatus));
    return true;
}

bool FunctionVehicleGetEngine(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pVehicle->m_bEngine);
    return true;
}

bool FunctionVehicleSetEngine(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    bool bOn;
    if (pVehicle == nullptr || !pState->CheckBoolean(0, bOn))
        return false;
    // Goes through SetEngine rather than writing m_bEngine, unlike strongGrip below.
    pVehicle->SetEngine(bOn);
    return true;
}

// One instance per colour slot 0..3 (colour1..colour4); the byte is widened, so scripts see
// 0..255.
template <size_t INDEX> bool FunctionVehicleGetColour(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pVehicle->m_aucColours[INDEX]));
    return true;
}

// A changed colour id is sent at once; whether RGB colours are in force stays as it was.
template <size_t INDEX> bool FunctionVehicleSetColour(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    uint8_t ucColour;
    if (pVehicle == nullptr || !pState->CheckNumber(0, ucColour))
        return false;
    // Equal ids skip ApplyColourChanges, so assigning the current value sends nothing.
    if (pVehicle->m_aucColours[INDEX] != ucColour)
    {
        pVehicle->m_aucColours[INDEX] = ucColour;
        pVehicle->ApplyColourChanges();
    }
    return true;
}

bool FunctionVehicleGetStrongGrip(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pVehicle->m_bStrongGrip);
    return true;
}

bool FunctionVehicleSetStrongGrip(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    bool bStrongGrip;
    if (pVehicle == nullptr || !pState->CheckBoolean(0, bStrongGrip))
        return false;
    // Only the field is written; unlike the colour setters, nothing else is called here.
    pVehicle->m_bStrongGrip = bStrongGrip;
    return true;
}

/// Two colours and two optional ones (the default when absent).
template <typename T> bool CheckColours(CNativeState* pState, std::array<T, 4>& Colours, T Default)
{
    // Defaults go in first, so absent optional slots keep them. A failed read returns false with
    // the earlier slots already written.
    Colours = {Default, Default, Default, Default};
    for (int i = 0; i < 4; ++i)
    {
        // Slots 0 and 1 are always read, so leaving them out fails; slots 2 and 3 stop at the
        // first one missing. With three arguments 5, 6, 7 and default 0, the result is {5, 6, 7,
        // 0}.
        if (i >= 2 && pState->GetArgumentCount() <= i)
            break;
        if (!pState->CheckNumber(i, Colours[i]))
            return false;
    }
    return true;
}

bool FunctionVehicleSetColours(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    std::array<uint8_t, 4> Colours;
    if (pVehicle == nullptr || !CheckColours<uint8_t>(pState, Colours, 0))
        return false;
    // Nothing is applied only when palette colours are already in force and equal. A switch from
    // RGB always applies, even with the same ids.
    if (!pVehicle->m_bRGBColours && pVehicle->m_aucColours == Colours)
        return true;
    pVehicle->m_aucColours = Colours;
    // Clearing the RGB flag puts the palette ids in force; the stored RGB values are left
    // untouched.
    pVehicle->m_bRGBColours = false;
    pVehicle->ApplyColourChanges();
    return true;
}

bool FunctionVehicleSetRGBColours(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    std::array<uint32_t, 4> Colours;
    if (pVehicle == nullptr || !CheckColours<uint32_t>(pState, Colours, DEFAULT_RGB_COLOUR))
        return false;
    // This mirrors setColours: a switch from palette to RGB always applies, and the palette ids
    // stay stored for a later setColours.
    if (pVehicle->m_bRGBColours && pVehicle->m_auiRGBColours == Colours)
        return true;
    pVehicle->m_auiRGBColours = Colours;
    pVehicle->m_bRGBColours = true;
    pVehicle->ApplyColourChanges();
    return true;
}

bool FunctionVehicleRandomiseColours(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    // The ids are chosen first and applied after, so ApplyColourChanges works on the new ones.
    pVehicle->RandomiseColours();
    pVehicle->ApplyColourChanges();
    return true;
}

bool FunctionVehicleFix(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    // The repair is done wholly by Fix; this native adds only the type check.
    pVehicle->Fix();
    return true;
}

bool FunctionVehicleGetOccupant(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    int32_t iSeat;
    if (pVehicle == nullptr || !pState->CheckNumber(0, iSeat))
        return false;
    // The range is checked before the narrowing cast, so seat 300 does not wrap to seat 44 and -1
    // does not become 255; such seats give null.
    bool bSeat = iSeat >= 0 && iSeat < CServerVehicle::MAX_SEATS;
    pState->m_RVal.AddObject(bSeat ? pVehicle->GetOccupant(static_cast<uint8_t>(iSeat)) : nullptr);
    return true;
}

bool FunctionVehicleGetOccupants(CNativeState* pState, int, void* pUserData)
{
    CServerVehicle* pVehicle = ThisVehicle(pState, pUserData);
    if (pVehicle == nullptr)
        return false;
    // Detach releases the array from the local Strong as it is appended to the return value.
    auto pOccupants = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    for (uint8_t ucSeat = 0; ucSeat < CServerVehicle::MAX_SEATS; ++ucSeat)
    {
        // Empty seats are skipped, so positions in the array are not seat numbers: occupants in
        // seats 0 and 2 give a two-item array with the seat-2 ped at index 1.
        if (CServerPed* pPed = pVehicle->GetOccupant(ucSeat))
            pOccupants->AddObject(pPed);
    }
    pState->m_RVal.Append(pOccupants.Detach());
    return true;
}

bool FunctionTrainGetTrack(CNativeState* pState, int, void* pUserData)
{
    CServerTrain* pTrain = ThisTrain(pState, pUserData);
    if (pTrain == nullptr)
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pTrain->m_ucTrack));
    return true;
}

bool FunctionTrainSetTrack(CNativeState* pState, int, void* pUserData)
{
    CServerTrain* pTrain = ThisTrain(pState, pUserData);
    uint8_t ucTrack;
    // The track is kept as a byte; beyond reading the number, nothing is checked or called here.
    if (pTrain == nullptr || !pState->CheckNumber(0, ucTrack))
        return false;
    pTrain->m_ucTrack = ucTrack;
    return true;
}

// These four templates serve trackPosition, speed, derailed and the two light switches. Each
// instance reads or writes its own member directly, with no further call.
template <float CServerTrain::*VALUE> bool FunctionTrainGetNumber(CNativeState* pState, int, void* pUserData)
{
    CServerTrain* pTrain = ThisTrain(pState, pUserData);
    if (pTrain == nullptr)
        return false;
    pState->m_RVal.AddNumber(pTrain->*VALUE);
    return true;
}

template <float CServerTrain::*VALUE> bool FunctionTrainSetNumber(CNativeState* pState, int, void* pUserData)
{
    CServerTrain* pTrain = ThisTrain(pState, pUserData);
    float fValue;
    if (pTrain == nullptr || !pState->CheckNumber(0, fValue))
        return false;
    pTrain->*VALUE = fValue;
    return true;
}

template <bool CServerTrain::*VALUE> bool FunctionTrainGetBoolean(CNativeState* pState, int, void* pUserData)
{
    CServerTrain* pTrain = ThisTrain(pState, pUserData);
    if (pTrain == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pTrain->*VALUE);
    return true;
}

template <bool CServerTrain::*VALUE> bool FunctionTrainSetBoolean(CNativeState* pState, int, void* pUserData)
{
    CServerTrain* pTrain = ThisTrain(pState, pUserData);
    bool bValue;
    if (pTrain == nullptr || !pState->CheckBoolean(0, bValue))
        return false;
    pTrain->*VALUE = bValue;
    return true;
}

// Only the members particular to a train are added here; the vehicle members reach Train through
// the base class given in RegisterVehicleFunctions.
void RegisterTrainMembers(ReflectedClass* pTrain, ROZOVizova* pServer)
{
    pTrain->AddProperty(pServer, "track", ARGUMENT_INTEGER, FunctionTrainGetTrack, FunctionTrainSetTrack);
    pTrain->AddProperty(pServer, "trackPosition", ARGUMENT_FLOAT,
                        FunctionTrainGetNumber<&CServerTrain::m_fTrackPosition>,
                        FunctionTrainSetNumber<&CServerTrain::m_fTrackPosition>);
    pTrain->AddProperty(pServer, "speed", ARGUMENT_FLOAT, FunctionTrainGetNumber<&CServerTrain::m_fSpeed>,
                        FunctionTrainSetNumber<&CServerTrain::m_fSpeed>);
    pTrain->AddProperty(pServer, "derailed", ARGUMENT_BOOLEAN, FunctionTrainGetBoolean<&CServerTrain::m_bDerailed>,
                        FunctionTrainSetBoolean<&CServerTrain::m_bDerailed>);
    pTrain->AddProperty(pServer, "headlights", ARGUMENT_BOOLEAN, FunctionTrainGetBoolean<&CServerTrain::m_bHeadlights>,
                        FunctionTrainSetBoolean<&CServerTrain::m_bHeadlights>);
    pTrain->AddProperty(pServer, "taillights", ARGUMENT_BOOLEAN, FunctionTrainGetBoolean<&CServerTrain::m_bTaillights>,
                        FunctionTrainSetBoolean<&CServerTrain::m_bTaillights>);
}

} // namespace

void RegisterVehicleFunctions(CScripting* pScripting, ROZOVizova* pServer, CElementClasses& Classes)
{
    ReflectedNamespace* pGame = pScripting->GetRoot()->AddNamespace("gta");
    // The base comes from whatever Classes holds for ELEMENT_PHYSICAL at this point, so the
    // physical class must be registered before this runs.
    ReflectedClass* pVehicle = pGame->NewClass("Vehicle", Classes.Get(ELEMENT_PHYSICAL));
    pVehicle->AddProperty(pServer, "locked", ARGUMENT_BOOLEAN, FunctionVehicleGetLocked, FunctionVehicleSetLocked);
    pVehicle->AddProperty(pServer, "lockedStatus", ARGUMENT_INTEGER, FunctionVehicleGetLockedStatus,
                          FunctionVehicleSetLockedStatus);
    pVehicle->AddProperty(pServer, "engine", ARGUMENT_BOOLEAN, FunctionVehicleGetEngine, FunctionVehicleSetEngine);
    pVehicle->AddProperty(pServer, "colour1", ARGUMENT_INTEGER, FunctionVehicleGetColour<0>,
                          FunctionVehicleSetColour<0>);
    pVehicle->AddProperty(pServer, "colour2", ARGUMENT_INTEGER, FunctionVehicleGetColour<1>,
                          FunctionVehicleSetColour<1>);
    pVehicle->AddProperty(pServer, "colour3", ARGUMENT_INTEGER, FunctionVehicleGetColour<2>,
                          FunctionVehicleSetColour<2>);
    pVehicle->AddProperty(pServer, "colour4", ARGUMENT_INTEGER, FunctionVehicleGetColour<3>,
                          FunctionVehicleSetColour<3>);
    pVehicle->AddProperty(pServer, "strongGrip", ARGUMENT_BOOLEAN, FunctionVehicleGetStrongGrip,
                          FunctionVehicleSetStrongGrip);
    // Both colour setters take two required and two optional numbers through CheckColours.
    pVehicle->RegisterFunction("setColours", "tii", FunctionVehicleSetColours, pServer);
    pVehicle->RegisterFunction("setRGBColours", "tii", FunctionVehicleSetRGBColours, pServer);
    pVehicle->RegisterFunction("randomiseColours", "t", FunctionVehicleRandomiseColours, pServer);
    pVehicle->RegisterFunction("fix", "t", FunctionVehicleFix, pServer);
    pVehicle->RegisterFunction("getOccupant", "ti", FunctionVehicleGetOccupant, pServer);
    pVehicle->RegisterFunction("getOccupants", "t", FunctionVehicleGetOccupants, pServer);
    // Vehicle is stored before Train is created, and Train takes pVehicle as its base, so scripts
    // can use every Vehicle member on a train.
    Classes.Set(ELEMENT_VEHICLE, pVehicle);

    ReflectedClass* pTrain = pGame->NewClass("Train", pVehicle);
    RegisterTrainMembers(pTrain, pServer);
    Classes.Set(ELEMENT_TRAIN, pTrain);
}

} // namespace Lumen3D
