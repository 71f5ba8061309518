/*
 * Network events: the free-form message channel between server scripts and
 * client scripts. A script names an event and passes script values; handlers
 * registered under that name on the other side receive them. CNetworkHandlers
 * keeps the server's handlers (by the CRC-32 of the lower-cased name, so names
 * match without regard to letter case), dispatches the network event packets
 * clients send, and builds and sends the ones scripts trigger.
 *
 * Wire form (both directions): the event name as a string, then the values as
 * a script value array (count byte, then per value its tag and body).
 */
#pragma once

#include "Engine/Objects/HandlerTable.h"
#include "Multiplayer/ScriptNetworkHandler.h"
#include "Network/NetServerEvents.h"
#include "Network/Packet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Lumen3D
{

class CArgumentArray;
class CBinaryReader;
class CNetMachine;
class CPacketTable;
class CResource;
class CScripting;
class INetServer;

class CNetworkHandlers
{
public:
    explicit CNetworkHandlers(INetServer* pNetServer = nullptr) : m_pNetServer(pNetServer) {}
    CNetworkHandlers(const CNetworkHandlers&) = delete;
    CNetworkHandlers& operator=(const CNetworkHandlers&) = delete;

    /// The key of an event name: the CRC-32 of the name with its ASCII letters lower-cased.
    static uint32_t GetKey(std::string_view Name);

    /// Adds a handler for a name, owned by a resource (null for none).
    void AddHandler(std::string_view Name, CFunction* pFunction, CResource* pResource);
    /// Removes the handlers of a name that the resource added (every one of that name for null); how many.
    size_t RemoveHandlers(std::string_view Name, CResource* pResource);
    /// Removes every handler a resource added (what stopping it does); how many.
    size_t RemoveOwner(CResource* pResource) { return m_Handlers.RemoveOwner(pResource); }
    /// How many handlers a name has.
    size_t GetHandlerCount(std::string_view Name) const;

    /// Calls every handler of the name with the source and the values; how many were called.
    size_t Dispatch(CBaseObject* pSource, std::string_view Name, const CArgumentArray& Arguments);

    /// Registers the network event packet of verified clients; false when the id is already taken.
    bool RegisterPackets(CPacketTable& Table);
    /// Reads a network event packet body from a client and dispatches it; false when it does not read.
    bool ReceivePacket(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);

    /// Builds the packet of an event: the name, then the values from uiFirst on; false when they do not fit.
    static bool BuildPacket(Packet& Out, std::string_view Name, const CArgumentArray& Arguments, size_t uiFirst);
    /// Sends an event packet to one client, or to every connected peer for null.
    bool Send(const Packet& Out, CNetMachine* pClient, bool bReliable);

    INetServer* GetNetServer() const { return m_pNetServer; }
    void SetNetServer(INetServer* pNetServer) { m_pNetServer = pNetServer; }

    /// Handlers receive the sending client as their first argument when set (the server sets it).
    bool m_bPassSource = false;
    /// The script class "Client", which the trigger natives check their target against once it exists.
    ReflectedClass* m_pClientClass = nullptr;

private:
    INetServer* m_pNetServer;
    CHandlerTable<uint32_t, CScriptNetworkHandler, CResource> m_Handlers;
};

/// addNetworkHandler, removeNetworkHandler, triggerNetworkEvent and triggerNetworkEventUnreliable
/// in the root namespace; the handlers are every native's user data.
void RegisterNetworkHandlers(CScripting* pScripting, CNetworkHandlers* pHandlers);

} // namespace Lumen3D
