/*
 * IServerEvents: the script events the server raises, as one seam that the
 * event system fills in. The server calls these at the points where its
 * clients arrive, join, chat, send commands and leave, every frame and once
 * at the end of start-up. Until something is attached nothing handles them:
 * the base answers "not prevented" for every cancellable event.
 */
#pragma once

#include <cstdint>

namespace Lumen3D
{

class CNetMachine;

class IServerEvents
{
public:
    virtual ~IServerEvents() = default;

    /// "Called when a player is attempting to connect"; true when a handler prevented the default.
    virtual bool OnPlayerConnect(const char* /*szAddress*/) { return false; }
    /// "Called when a player has connected and is joining".
    virtual void OnPlayerJoin(CNetMachine* /*pClient*/) {}
    /// "Called when the player has joined the game".
    virtual void OnPlayerJoined(CNetMachine* /*pClient*/) {}
    /// "Called when a player disconnects".
    virtual void OnPlayerQuit(CNetMachine* /*pClient*/, uint32_t /*uiReason*/) {}
    /// "Called when a player chats"; true when a handler prevented the default.
    virtual bool OnPlayerChat(CNetMachine* /*pClient*/, const char* /*szText*/) { return false; }
    /// "Called when a player types a command"; true when a handler prevented the default.
    virtual bool OnPlayerCommand(CNetMachine* /*pClient*/, const char* /*szCommand*/, const char* /*szParameters*/)
    {
        return false;
    }
    /// "Called every process", with the frame delta in seconds.
    virtual void OnProcess(double /*dDeltaSeconds*/) {}
    /// "Called when the server finished the start sequence".
    virtual void OnServerStart() {}
};

} // namespace Lumen3D
