/*
 * The game's script interface, one registration per domain: the class
 * "Element" with its flags and the functions that find and destroy elements,
 * the element classes of the game namespace "gta" with their properties, the
 * creation functions and spawning, the element lists of the root namespace,
 * and the read-only view of the server's settings. Every native takes the
 * server as its user data; the element classes are entered into the server's
 * table so the factory gives new elements their script class.
 */
#pragma once

namespace Lumen3D
{

class CElementClasses;
class CScripting;
class ROZOVizova;

/// The classes "Element" and "NetObjectFlags".
void RegisterElementFunctions(CScripting* pScripting, ROZOVizova* pServer, CElementClasses& Classes);
/// registerNetObject, addToWorld, destroyElement, getElementsByType, getElementFromId, getElementFromName,
/// getElements, getVehicles... and getElementCount, getVehicleCount... in the root namespace.
void RegisterElementListFunctions(CScripting* pScripting, ROZOVizova* pServer);
/// The classes Entity, Physical, Ped, Player, Vehicle, Train, Blip, Object, Building, Pickup, Marker, Dummy
/// and CarGenerator of "gta", with their members (after RegisterElementFunctions).
void RegisterEntityFunctions(CScripting* pScripting, ROZOVizova* pServer, CElementClasses& Classes);
/// The classes Vehicle and Train of "gta" with their members (part of RegisterEntityFunctions).
void RegisterVehicleFunctions(CScripting* pScripting, ROZOVizova* pServer, CElementClasses& Classes);
/// The creation functions of "gta", spawnPlayer and fadeCamera.
void RegisterGameFunctions(CScripting* pScripting, ROZOVizova* pServer);
/// The configuration switches, ports, paths and distances in the namespace "server", with getCVar and setCVar.
void RegisterServerSettingsFunctions(CScripting* pScripting, ROZOVizova* pServer);
/// cameraInterior and trainers of the class "Client" (after the server has its client class).
void RegisterGameClientFunctions(ROZOVizova* pServer);

} // namespace Lumen3D
