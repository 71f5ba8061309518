// The creation functions of the game namespace, spawnPlayer and fadeCamera.
// Each creation asks the manager's factory for the class, fills it from the
// arguments, gives it to the calling script's resource (so it goes when that
// resource stops) and registers it; the order of those steps decides which
// state-change packets go out, so it differs per class on purpose.
#include "Server/GameNatives.h"

#include "Engine/Script/Scripting.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetGamesList.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/PacketIds.h"
#include "Scripting/Resource.h"
#include "Server/ElementArguments.h"
#include "Server/Elements/Blip.h"
#include "Server/Elements/Dummy.h"
#include "Server/Elements/Marker.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Vehicle.h"

namespace Lumen3D
{

namespace
{

// The model the first game uses for its train, which scripts create as a vehicle.
constexpr int32_t GTA_III_TRAIN_MODEL = 124;
// createPed writes this into m_iPedType and createPlayer writes PED_TYPE_PLAYER; spawnPlayer sets
// no ped type at all.
constexpr int32_t PED_TYPE_SCRIPT = 21;
constexpr int32_t PED_TYPE_PLAYER = 0;
// The size a blip gets when the script passes none; createBlip and createBlipAttachedTo both use
// it.
constexpr uint8_t DEFAULT_BLIP_SIZE = 2;
// The pickup type used when createPickup gets no third argument. A script-given 0 is rejected, so
// this default must stay non-zero.
constexpr uint8_t DEFAULT_PICKUP_TYPE = 2;
// The radius createSphere uses when the script passes only a position.
constexpr float DEFAULT_SPHERE_RADIUS = 3.0f;
// Bits of the fade packet's first byte: FADE_IN when fading in, FADE_COLOUR when a colour follows
// the duration. For example, fading in with a colour gives 1 | 2 = 3.
constexpr uint8_t FADE_IN = 1;
constexpr uint8_t FADE_COLOUR = 2;

/// A new element of the type code from the game's factory, or null.
template <typename T> Strong<T> CreateElement(void* pUserData, int32_t iType)
{
    // A server without an object manager yields null here instead of a crash, and every caller
    // turns that null into a script error.
    CNetObjectMgr* pObjects = GameServer(pUserData)->GetObjectMgr();
    CNetObject* pObject = pObjects ? pObjects->Create(iType) : nullptr;
    // The cast is unchecked. Each caller must pass the type code whose factory object really is a
    // T, as createPed pairs ELEMENT_PED with CServerPed.
    return Strong<T>::Adopt(static_cast<T*>(pObject));
}

bool Register(void* pUserData, CNetObject* pObject)
{
    // There is no null check on the object manager. Callers reach this only after CreateElement
    // returned an element, and that needs the manager to exist.
    return GameServer(pUserData)->GetObjectMgr()->RegisterNetObject(pObject);
}

/// The optional position at an index: the origin when absent.
bool CheckOptionalPosition(CNativeState* pState, int iIndex, CVector3D& vecPosition)
{
    // The position is reset first so an absent argument leaves the origin. With one argument the
    // element stands at (0,0,0); with two, index 1 is read.
    vecPosition = {};
    // The short-circuit lets a missing argument succeed without a type check. A present argument
    // of the wrong type fails, and the native returns false.
    return pState->GetArgumentCount() <= iIndex || pState->CheckVector3D(iIndex, vecPosition);
}

template <typename T> bool CheckOptional(CNativeState* pState, int iIndex, T& Value, T Default)
{
    Value = Default;
    // For example, createBlip with three arguments gives an argument count of 3, so index 3 is
    // absent and iColour keeps its default 0.
    return pState->GetArgumentCount() <= iIndex || pState->CheckNumber(iIndex, Value);
}

bool CheckOptionalBoolean(CNativeState* pState, int iIndex, bool& bValue, bool bDefault)
{
    // The same pattern for booleans; the blip flags at indices 4 and 5 use it.
    bValue = bDefault;
    return pState->GetArgumentCount() <= iIndex || pState->CheckBoolean(iIndex, bValue);
}

// createVehicle (model, position?).
bool FunctionCreateVehicle(CNativeState* pState, int, void* pUserData)
{
    int32_t iModel;
    CVector3D vecPosition;
    if (!pState->CheckNumber(0, iModel) || !CheckOptionalPosition(pState, 1, vecPosition))
        return false;
    // Only model 124 under the first game becomes a train element. The same model on another game,
    // or any other model, is a plain vehicle.
    bool bTrain = iModel == GTA_III_TRAIN_MODEL && GameServer(pUserData)->GetSettings().m_iGameId == GAME_GTA_III;
    Strong<CServerVehicle> pVehicle =
        CreateElement<CServerVehicle>(pUserData, bTrain ? ELEMENT_TRAIN : ELEMENT_VEHICLE);
    // This null also covers a server with no object manager, hence the wording.
    if (!pVehicle)
        return pState->Error("The server keeps no elements");
    pVehicle->SetModelIndex(iModel);
    // Here the element is registered before its resource and position are set, so those two
    // setters run on an already registered element.
    Register(pUserData, pVehicle.Get());
    pVehicle->SetResource(pState->m_pResource);
    pVehicle->SetPosition(vecPosition);
    // The element is handed to the script only after every step succeeded; an earlier failure
    // returns an error with no value.
    pState->m_RVal.AddObject(pVehicle.Get());
    return true;
}

// createPed (model, position?).
bool FunctionCreatePed(CNativeState* pState, int, void* pUserData)
{
    int32_t iModel;
    CVector3D vecPosition;
    if (!pState->CheckNumber(0, iModel) || !CheckOptionalPosition(pState, 1, vecPosition))
        return false;
    Strong<CServerPed> pPed = CreateElement<CServerPed>(pUserData, ELEMENT_PED);
    if (!pPed)
        return pState->Error("Failed to create ped");
    // The ped type, model, position and resource are all set before registration, so the ped is
    // fully filled when it is registered.
    pPed->m_iPedType = PED_TYPE_SCRIPT;
    pPed->SetModelIndex(iModel);
    pPed->SetPosition(vecPosition);
    pPed->SetResource(pState->m_pResource);
    if (!Register(pUserData, pPed.Get()))
        return pState->Error("Failed to create ped");
    // OnSpawned runs only after a successful registration; a failed one returns before the ped
    // counts as spawned.
    pPed->OnSpawned();
    pState->m_RVal.AddObject(pPed.Get());
    return true;
}

// createPlayer (model, position?): a player element bound to no client. Only spawnPlayer binds a
// client and makes it sync the player.
bool FunctionCreatePlayer(CNativeState* pState, int, void* pUserData)
{
    int32_t iModel;
    CVector3D vecPosition;
    if (!pState->CheckNumber(0, iModel) || !CheckOptionalPosition(pState, 1, vecPosition))
        return false;
    Strong<CServerPlayer> pPlayer = CreateElement<CServerPlayer>(pUserData, ELEMENT_PLAYER);
    if (!pPlayer)
        return pState->Error("Failed to create player");
    // The same steps as createPed, except that the position is set before the model here.
    pPlayer->m_iPedType = PED_TYPE_PLAYER;
    pPlayer->SetPosition(vecPosition);
    pPlayer->SetModelIndex(iModel);
    pPlayer->SetResource(pState->m_pResource);
    if (!Register(pUserData, pPlayer.Get()))
        return pState->Error("Failed to create player");
    pPlayer->OnSpawned();
    pState->m_RVal.AddObject(pPlayer.Get());
    return true;
}

/// createObject and createBuilding: (model, position?).
template <int32_t TYPE> bool FunctionCreateModelled(CNativeState* pState, int, void* pUserData)
{
    // The message is picked from the template argument. Any TYPE other than ELEMENT_OBJECT reports
    // as a building, so this template fits only the two types registered below.
    const char* szFailure = TYPE == ELEMENT_OBJECT ? "Failed to create object" : "Failed to create building";
    int32_t iModel;
    CVector3D vecPosition;
    if (!pState->CheckNumber(0, iModel) || !CheckOptionalPosition(pState, 1, vecPosition))
        return false;
    // Both types are created as the common CServerEntity, since they need only a model, a position
    // and a resource.
    Strong<CServerEntity> pEntity = CreateElement<CServerEntity>(pUserData, TYPE);
    if (!pEntity)
        return pState->Error("%s", szFailure);
    pEntity->SetModelIndex(iModel);
    pEntity->SetPosition(vecPosition);
    pEntity->SetResource(pState->m_pResource);
    if (!Register(pUserData, pEntity.Get()))
        return pState->Error("%s", szFailure);
    pState->m_RVal.AddObject(pEntity.Get());
    return true;
}

/// An icon replaces the colour: the blip shows one or the other.
void SetBlipLook(CServerBlip* pBlip, int32_t iIcon, int32_t iColour)
{
    // Icon 0 means no icon: the colour is stored and BLIP_FLAG_ICON is left as the factory set it.
    // For example, icon 0 with colour 5 stores 5; icon 3 stores 3, sets the flag and ignores the
    // colour.
    if (iIcon != 0)
    {
        pBlip->m_ucBlipFlags |= BLIP_FLAG_ICON;
        pBlip->m_iIconOrColour = iIcon;
    }
    else
        pBlip->m_iIconOrColour = iColour;
}

// createBlip (icon, position, size?, colour?). Unlike the other creators, the position here is
// required.
bool FunctionCreateBlip(CNativeState* pState, int, void* pUserData)
{
    int32_t iIcon, iColour;
    CVector3D vecPosition;
    uint8_t ucSize;
    if (!pState->CheckNumber(0, iIcon) || !pState->CheckVector3D(1, vecPosition) ||
        !CheckOptional<uint8_t>(pState, 2, ucSize, DEFAULT_BLIP_SIZE) || !CheckOptional<int32_t>(pState, 3, iColour, 0))
        return false;
    Strong<CServerBlip> pBlip = CreateElement<CServerBlip>(pUserData, ELEMENT_BLIP);
    if (!pBlip)
        return pState->Error("Failed to create blip");
    pBlip->SetPosition(vecPosition);
    SetBlipLook(pBlip.Get(), iIcon, iColour);
    pBlip->m_ucSize = ucSize;
    // This blip is registered before its resource is set, while createBlipAttachedTo sets the
    // resource first.
    if (!Register(pUserData, pBlip.Get()))
        return pState->Error("Failed to create blip");
    pBlip->SetResource(pState->m_pResource);
    pState->m_RVal.AddObject(pBlip.Get());
    return true;
}

// createBlipAttachedTo (element, icon, size?, colour?, flag A?, flag B?).
bool FunctionCreateBlipAttachedTo(CNativeState* pState, int, void* pUserData)
{
    // A null target makes the native return false without checking the remaining arguments.
    CNetObject* pTarget = CheckElementArgument(pState, pUserData, 0, ELEMENT_ELEMENT, "Element");
    int32_t iIcon, iColour;
    uint8_t ucSize;
    bool bFlagA, bFlagB;
    if (pTarget == nullptr || !pState->CheckNumber(1, iIcon) ||
        !CheckOptional<uint8_t>(pState, 2, ucSize, DEFAULT_BLIP_SIZE) ||
        !CheckOptional<int32_t>(pState, 3, iColour, 0) || !CheckOptionalBoolean(pState, 4, bFlagA, true) ||
        !CheckOptionalBoolean(pState, 5, bFlagB, false))
        return false;
    Strong<CServerBlip> pBlip = CreateElement<CServerBlip>(pUserData, ELEMENT_BLIP);
    if (!pBlip)
        return pState->Error("Failed to create blip");
    // The blip gets a parent element instead of a position of its own.
    pBlip->SetParent(pTarget);
    SetBlipLook(pBlip.Get(), iIcon, iColour);
    // Both flag bits are cleared, then each is set from its argument; other bits, including
    // BLIP_FLAG_ICON from SetBlipLook, stay. The defaults A = true and B = false leave DEFAULT set
    // and SECOND clear.
    pBlip->m_ucBlipFlags = static_cast<uint8_t>((pBlip->m_ucBlipFlags & ~(BLIP_FLAG_DEFAULT | BLIP_FLAG_SECOND)) |
                                                (bFlagA ? BLIP_FLAG_DEFAULT : 0) | (bFlagB ? BLIP_FLAG_SECOND : 0));
    pBlip->m_ucSize = ucSize;
    pBlip->SetResource(pState->m_pResource);
    if (!Register(pUserData, pBlip.Get()))
        return pState->Error("Failed to create blip");
    pState->m_RVal.AddObject(pBlip.Get());
    return true;
}

bool FunctionCreatePickup(CNativeState* pState, int, void* pUserData)
{
    int32_t iModel;
    CVector3D vecPosition;
    uint8_t ucType;
    if (!pState->CheckNumber(0, iModel) || !CheckOptionalPosition(pState, 1, vecPosition) ||
        !CheckOptional<uint8_t>(pState, 2, ucType, DEFAULT_PICKUP_TYPE))
        return false;
    // This check runs after parsing but before creation, so type 0 creates no element. An absent
    // type becomes 2 and passes.
    if (ucType == 0)
        return pState->Error("Pickup type 0 is invalid");
    Strong<CServerPickup> pPickup = CreateElement<CServerPickup>(pUserData, ELEMENT_PICKUP);
    if (!pPickup)
        return pState->Error("Failed to create pickup");
    // The model goes into the pickup's own field, not through SetModelIndex as with entities.
    pPickup->m_iModel = iModel;
    pPickup->m_ucPickupType = ucType;
    pPickup->SetPosition(vecPosition);
    pPickup->SetResource(pState->m_pResource);
    if (!Register(pUserData, pPickup.Get()))
        return pState->Error("Failed to create pickup");
    pState->m_RVal.AddObject(pPickup.Get());
    return true;
}

// createSphere (position, radius?): a marker whose radius is stored as given, or 3.0 when it is
// absent.
bool FunctionCreateSphere(CNativeState* pState, int, void* pUserData)
{
    CVector3D vecPosition;
    float fRadius;
    if (!pState->CheckVector3D(0, vecPosition) || !CheckOptional<float>(pState, 1, fRadius, DEFAULT_SPHERE_RADIUS))
        return false;
    Strong<CServerMarker> pMarker = CreateElement<CServerMarker>(pUserData, ELEMENT_MARKER);
    if (!pMarker)
        return pState->Error("Failed to create marker");
    pMarker->SetPosition(vecPosition);
    pMarker->m_fRadius = fRadius;
    pMarker->SetResource(pState->m_pResource);
    if (!Register(pUserData, pMarker.Get()))
        return pState->Error("Failed to create marker");
    pState->m_RVal.AddObject(pMarker.Get());
    return true;
}

// createDummyElement (position): an element that carries only a position and the calling resource.
bool FunctionCreateDummyElement(CNativeState* pState, int, void* pUserData)
{
    CVector3D vecPosition;
    if (!pState->CheckVector3D(0, vecPosition))
        return false;
    Strong<CServerDummy> pDummy = CreateElement<CServerDummy>(pUserData, ELEMENT_DUMMY);
    if (!pDummy)
        return pState->Error("Failed to create pickup");
    pDummy->SetPosition(vecPosition);
    pDummy->SetResource(pState->m_pResource);
    if (!Register(pUserData, pDummy.Get()))
        return pState->Error("Failed to create pickup");
    pState->m_RVal.AddObject(pDummy.Get());
    return true;
}

// spawnPlayer (client, position, heading?, model?, interior?, dimension?): a fresh player element that the
// client syncs; the client gets its create record at once rather than at the next streaming pass.
bool FunctionSpawnPlayer(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = CheckClientArgument(pState, pUserData, 0);
    CVector3D vecPosition;
    float fHeading;
    int32_t iModel, iDimension;
    uint8_t ucInterior;
    if (pClient == nullptr || !pState->CheckVector3D(1, vecPosition) ||
        !CheckOptional<float>(pState, 2, fHeading, 0.0f) || !CheckOptional<int32_t>(pState, 3, iModel, 0) ||
        !CheckOptional<uint8_t>(pState, 4, ucInterior, 0) || !CheckOptional<int32_t>(pState, 5, iDimension, 0))
        return false;
    // A console machine gets past the client check but cannot own a player. The error names
    // argument 1 because the script counts from one.
    if (pClient->m_bConsole)
        return pState->Error("Expected %s for argument %d", "Client", 1);
    CNetObjectMgr* pObjects = GameServer(pUserData)->GetObjectMgr();
    // The manager is checked here directly because it is used below to destroy, register and send.
    if (pObjects == nullptr)
        return pState->Error("The server keeps no elements");
    // Any player the client already has is destroyed and unbound first. A client never holds two
    // players, so a second spawnPlayer replaces the first.
    if (Strong<CNetObject> pOld = pClient->GetPlayer())
    {
        pObjects->DestroyObject(pOld.Get(), true, false);
        pClient->SetPlayer(nullptr);
    }
    Strong<CServerPlayer> pPlayer = CreateElement<CServerPlayer>(pUserData, ELEMENT_PLAYER);
    if (!pPlayer)
        return pState->Error("Failed to create player");
    // The model is written straight to the field, not through SetModelIndex as createPlayer does.
    pPlayer->m_iModelIndex = iModel;
    // The syncer is set before registration, so the client syncs this player from the start.
    pPlayer->SetSyncer(pClient, true);
    pPlayer->SetHeading(fHeading);
    pPlayer->SetPosition(vecPosition);
    pPlayer->m_ucInterior = ucInterior;
    pPlayer->SetDimension(iDimension);
    // On this failure the old player is already destroyed, so the client is left with no player.
    if (!pObjects->RegisterNetObject(pPlayer.Get()))
        return pState->Error("Failed to create player");
    // A client streams by its player's dimension and has none until this one is its player, so the
    // player is assigned first; the client then learns which element it is once it has the record.
    pClient->SetPlayer(pPlayer.Get());
    // The create record goes to this client at once. SendPlayer must follow it, and OnSpawned runs
    // last, once the client knows its player.
    pObjects->SendCreatePacket(pClient, pPlayer.Get());
    pClient->SendPlayer();
    pPlayer->OnSpawned();
    // No value is added to m_RVal, so the script gets no element back.
    return true;
}

// fadeCamera (client, fade in, duration?, colour?): the colour travels only when one is given.
bool FunctionFadeCamera(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = CheckClientArgument(pState, pUserData, 0);
    bool bFadeIn;
    float fDuration;
    // A colour of 0 means none: a script that passes 0 explicitly sends no colour either.
    uint32_t uiColour;
    if (pClient == nullptr || !pState->CheckBoolean(1, bFadeIn) || !CheckOptional<float>(pState, 2, fDuration, 1.0f) ||
        !CheckOptional<uint32_t>(pState, 3, uiColour, 0))
        return false;
    Packet Out(PACKET_FADE_CAMERA);
    CBinaryWriter Writer(&Out);
    // Fading in with a non-zero colour writes flags 3, the duration, then the colour as an int32.
    // Fading out without a colour writes flags 0 and the duration alone.
    Writer.WriteUInt8(static_cast<uint8_t>((bFadeIn ? FADE_IN : 0) | (uiColour != 0 ? FADE_COLOUR : 0)));
    Writer.WriteSingle(fDuration);
    if (uiColour != 0)
        Writer.WriteInt32(static_cast<int32_t>(uiColour));
    // The packet goes reliably to this one client only.
    pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    return true;
}

} // namespace

// Every native gets the server as user data. In each signature, the letters before '|' are
// required arguments and those after are optional, matching the Check calls in the natives.
void RegisterGameFunctions(CScripting* pScripting, ROZOVizova* pServer)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();
    ReflectedNamespace* pGame = pRoot->AddNamespace("gta");
    pGame->SetAlias("game");
    pGame->RegisterFunction("fadeCamera", "xb|fi", FunctionFadeCamera, pServer);
    pGame->RegisterFunction("createVehicle", "i|v", FunctionCreateVehicle, pServer);
    pGame->RegisterFunction("createPed", "i|v", FunctionCreatePed, pServer);
    pGame->RegisterFunction("createPlayer", "i|v", FunctionCreatePlayer, pServer);
    pGame->RegisterFunction("createObject", "i|v", FunctionCreateModelled<ELEMENT_OBJECT>, pServer);
    pGame->RegisterFunction("createBuilding", "i|v", FunctionCreateModelled<ELEMENT_BUILDING>, pServer);
    pGame->RegisterFunction("createBlip", "iv|ii", FunctionCreateBlip, pServer);
    pGame->RegisterFunction("createBlipAttachedTo", "xi|iibb", FunctionCreateBlipAttachedTo, pServer);
    pGame->RegisterFunction("createPickup", "i|vi", FunctionCreatePickup, pServer);
    pGame->RegisterFunction("createSphere", "v|f", FunctionCreateSphere, pServer);
    pGame->RegisterFunction("createDummyElement", "v", FunctionCreateDummyElement, pServer);
    pRoot->RegisterFunction("spawnPlayer", "xv|fiii", FunctionSpawnPlayer, pServer);
    // The root copy of fadeCamera runs the same native and is flagged obsolete; the game namespace
    // holds the current one.
    pRoot->RegisterFunction("fadeCamera", "xb|fi", FunctionFadeCamera, pServer, REFLECTED_FLAG_OBSOLETE);
}

} // namespace Lumen3D
