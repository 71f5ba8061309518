// The registration functions of the scripting runtime's script API, one per domain,
// each in its own source file under src/Scripting. CResourceMgr's constructor calls
// them in the order the server's scripts see them. Every native takes the resource
// manager as its user data.
#pragma once

namespace Lumen3D
{

class CResourceMgr;

/// addEvent, addEventHandler, removeEventHandler, bindEventHandler, unbindEventHandler, triggerEvent,
/// and the classes "Event" and "CancellableEvent".
void RegisterEventFunctions(CResourceMgr* pManager);
/// addCommandHandler, removeCommandHandler, hasCommandHandler, consoleCommand.
void RegisterCommandFunctions(CResourceMgr* pManager);
/// The class "Timer"; setTimeout, setInterval, setImmediate, clearTimeout, clearInterval, clearImmediate.
void RegisterTimerFunctions(CResourceMgr* pManager);
/// bindKey, unbindKey, unbindAllKeys and the class "KeyEvent".
void RegisterKeyBindFunctions(CResourceMgr* pManager);
/// The key-state, modifier, seek and log-type constants.
void RegisterScriptConstants(CResourceMgr* pManager);
/// platform, thisResource, findResourceByName, getResources, exportFunction, the class "Resource",
/// openFile, createFile, fileExists, loadTextFile, saveTextFile.
void RegisterResourceFunctions(CResourceMgr* pManager);

} // namespace Lumen3D
