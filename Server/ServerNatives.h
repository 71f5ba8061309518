/*
 * The server's own script interface, one registration per domain: the
 * namespace "server" with its properties and shutdown, the chat messages of
 * the root namespace, the address bans, the class "Client" with the functions
 * that find clients, and the server's script constants. Every native takes
 * the server as its user data.
 */
#pragma once

namespace Lumen3D
{

class CBaseServer;
class CDefineHandlers;
class CScripting;
class ReflectedClass;

/// The namespace "server" (game, name, gameMode, port, maxClients, shutdown) and message,
/// messageClient, messageAllExcept in the root namespace.
void RegisterServerFunctions(CScripting* pScripting, CBaseServer* pServer);
/// httpGet in the root namespace.
void RegisterHTTPFunctions(CScripting* pScripting, CBaseServer* pServer);
/// banIP, unbanIP, unbanAllIPs and isIPBanned in the namespace "server".
void RegisterBanFunctions(CScripting* pScripting, CBaseServer* pServer);
/// The class "Client" (given to every client record of the server) with getConsole, getClients,
/// getClient, getClientFromPlayerElement, localClient and localPlayer; returns the class.
ReflectedClass* RegisterClientFunctions(CScripting* pScripting, CBaseServer* pServer);

/// The constants SERVER_VERSION_*, GAME_*, CHAT_TYPE_*, INVALID_*_ID, DISCONNECT_* and ELEMENT_*.
void RegisterServerConstants(CDefineHandlers* pDefines);

} // namespace Lumen3D
