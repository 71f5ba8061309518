// The server's resource manager: the Lua, Squirrel and JavaScript VMs, resource packets and the server events.
#include "Server/ServerResourceMgr.h"

#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "JSScripting/JSScripting.h"
#include "LuaScripting/LuaScripting.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/PacketIds.h"
#include "Network/Packet.h"
#include "Server/BaseServer.h"
#include "Server/ServerNatives.h"
#include "SquirrelScripting/SquirrelScripting.h"

namespace Lumen3D
{

// Order of setup: the server events exist before the key packet handler is registered, the
// server's natives and constants are registered before the Lua, Squirrel and JavaScript VMs are
// built on the same scripting object, and the console commands come last.
CServerResourceMgr::CServerResourceMgr(CBaseServer* pServer)
    : CResourceMgr(&pServer->GetCommandHandlers()), m_pServer(pServer)
{
    m_bServer = true;
    GetCommandHandlers()->m_bPassCaller = true;
    GetKeyBinds()->m_bPassCaller = true;
    CreateServerEvents();
    // The key handler is registered only for the CLIENT_STAGE_VERIFIED stage, with this manager as
    // the object it is called on.
    pServer->GetPacketTable().Register<&CServerResourceMgr::OnKeyEvent>(CLIENT_STAGE_VERIFIED, PACKET_KEY_EVENT,
                                                                        "key event", this);
    CNetworkHandlers* pNetworkHandlers = GetNetworkHandlers();
    pNetworkHandlers->m_bPassSource = true;
    // The network handlers get the server's net server and put their packet handlers into the same
    // packet table as the key event.
    pNetworkHandlers->SetNetServer(pServer->GetNetServer());
    pNetworkHandlers->RegisterPackets(pServer->GetPacketTable());
    // The server's own functions come last, after everything the runtime registered.
    RegisterServerFunctions(GetScripting(), pServer);
    RegisterBanFunctions(GetScripting(), pServer);
    RegisterHTTPFunctions(GetScripting(), pServer);
    ReflectedClass* pClientClass = RegisterClientFunctions(GetScripting(), pServer);
    // The one class returned by RegisterClientFunctions is shared by the network handlers and the
    // server, so both hand out client records of the same script class.
    pNetworkHandlers->m_pClientClass = pClientClass;
    pServer->SetClientClass(pClientClass);
    RegisterServerConstants(GetDefines());
    // All three VMs are built on the same scripting object, so each sees every native and constant
    // registered above.
    m_pLua = std::make_unique<CLuaScripting>(GetScripting());
    m_pSquirrel = std::make_unique<CSqScripting>(GetScripting());
    m_pJS = std::make_unique<CJSScripting>(GetScripting());
    RegisterConsoleCommands();
}

// Teardown runs in a fixed order: resources are cleared first, then the handlers, timers and binds
// removed with nullptr, and last the VMs, in the reverse of the order the constructor made them
// (JavaScript, Squirrel, Lua).
CServerResourceMgr::~CServerResourceMgr()
{
    // Environments live in the VM: every resource goes before the VM does.
    ClearAllResources();
    GetEventHandlers()->RemoveHandlers(nullptr);
    GetTimers()->RemoveTimers(nullptr);
    GetKeyBinds()->RemoveBinds(nullptr);
    m_pJS.reset();
    m_pSquirrel.reset();
    m_pLua.reset();
}

bool CServerResourceMgr::DefineClasses()
{
    // Short-circuits: if Lua fails, Squirrel and JavaScript are not asked to define their classes,
    // and the result is false.
    return m_pLua->DefineClasses() && m_pSquirrel->DefineClasses() && m_pJS->DefineClasses();
}

void CServerResourceMgr::CreateServerEvents()
{
    CEventHandlers* pEvents = GetEventHandlers();
    m_pPlayerConnect =
        pEvents->CreateEventType("OnPlayerConnect", "Called when a player is attempting to connect", 1, true);
    m_pPlayerJoin =
        pEvents->CreateEventType("OnPlayerJoin", "Called when a player has connected and is joining", 1, false);
    m_pPlayerJoined =
        pEvents->CreateEventType("OnPlayerJoined", "Called when the player has joined the game", 1, false);
    m_pPlayerQuit = pEvents->CreateEventType("OnPlayerQuit", "Called when a player disconnects", 2, false);
    m_pPlayerChat = pEvents->CreateEventType("OnPlayerChat", "Called when a player chats", 2, true);
    m_pPlayerCommand = pEvents->CreateEventType("OnPlayerCommand", "Called when a player types a command", 3, true);
    m_pProcess = pEvents->CreateEventType("OnProcess", "Called every process", 1, false);
    m_pServerStart =
        pEvents->CreateEventType("OnServerStart", "Called when the server finished the start sequence", 0, false);
    m_pElementStreamIn =
        pEvents->CreateEventType("OnElementStreamIn", "Called when an element is about to stream in", 2, true);
    m_pElementStreamOut =
        pEvents->CreateEventType("OnElementStreamOut", "Called when an element is about to stream out", 2, true);
    m_pElementDestroy =
        pEvents->CreateEventType("OnElementDestroy", "Called when an element is about to be destroyed", 1, true);
    m_pElementSetData = pEvents->CreateEventType("OnElementSetData", "Called when an element data is set", 3, false);
    m_pElementRemoveData =
        pEvents->CreateEventType("OnElementRemoveData", "Called when an element data is removed", 2, false);
    // Every event listed here takes a client or an element as its first argument, so index 0 marks
    // that argument as the event's source. OnPlayerConnect (a text address), OnProcess (a number)
    // and OnServerStart (no arguments) keep their own setting.
    for (CEventType* pType :
         {m_pPlayerJoin, m_pPlayerJoined, m_pPlayerQuit, m_pPlayerChat, m_pPlayerCommand, m_pElementStreamIn,
          m_pElementStreamOut, m_pElementDestroy, m_pElementSetData, m_pElementRemoveData})
        pType->m_iSourceIndex = 0;
}

// Returns the inverse of the prevented flag: true means the element may stream in to that machine.
// OnElementStreamOut and OnElementDestroy follow the same rule.
bool CServerResourceMgr::OnElementStreamIn(CNetObject* pObject, CNetMachine* pMachine)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pObject);
    Arguments.AddObject(pMachine);
    bool bPrevented = false;
    m_pElementStreamIn->Trigger(Arguments, bPrevented);
    return !bPrevented;
}

bool CServerResourceMgr::OnElementStreamOut(CNetObject* pObject, CNetMachine* pMachine)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pObject);
    Arguments.AddObject(pMachine);
    bool bPrevented = false;
    m_pElementStreamOut->Trigger(Arguments, bPrevented);
    return !bPrevented;
}

bool CServerResourceMgr::OnElementDestroy(CNetObject* pObject)
{
    CArgumentArray Arguments(1);
    Arguments.AddObject(pObject);
    bool bPrevented = false;
    m_pElementDestroy->Trigger(Arguments, bPrevented);
    return !bPrevented;
}

// The key is added with its explicit size because a string_view need not end in a null character.
// The value is added through its pointer as given.
void CServerResourceMgr::OnElementSetData(CNetObject* pObject, std::string_view Key, const CArgument* pValue)
{
    CArgumentArray Arguments(3);
    Arguments.AddObject(pObject);
    Arguments.AddString(Key.data(), Key.size());
    Arguments.Add(pValue);
    m_pElementSetData->Trigger(Arguments);
}

void CServerResourceMgr::OnElementRemoveData(CNetObject* pObject, std::string_view Key)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pObject);
    Arguments.AddString(Key.data(), Key.size());
    m_pElementRemoveData->Trigger(Arguments);
}

// Removes every handler whose source is this object, so no handler stays bound to a removed
// element.
void CServerResourceMgr::OnElementRemoved(CNetObject* pObject)
{
    GetEventHandlers()->RemoveHandlersWithSource(pObject, nullptr);
}

// Makes two passes because the count is written ahead of the entries. Both passes use the same
// filter, so the count matches what follows. For example, with three resources of which two are
// running and have client content, it writes 2 and then those two entries.
void CServerResourceMgr::WriteResourceList(Packet& Out) const
{
    uint32_t uiCount = 0;
    for (const auto& [uiKey, pResource] : GetResources())
    {
        if (pResource->m_bRunning && pResource->HasClientContent())
            ++uiCount;
    }
    CBinaryWriter(&Out).WriteUInt32(uiCount);
    for (const auto& [uiKey, pResource] : GetResources())
    {
        if (pResource->m_bRunning && pResource->HasClientContent())
            pResource->WriteClientInfo(&Out);
    }
}

void CServerResourceMgr::RefreshResourceState(CResource* pResource)
{
    // A running resource is sent in the same format as WriteResourceList, with a count of 1 and
    // its info. A stopped one is sent as the hash of its name.
    Packet Out(pResource->m_bRunning ? PACKET_RESOURCE_LIST : PACKET_RESOURCE_STOPPED);
    CBinaryWriter Writer(&Out);
    if (pResource->m_bRunning)
    {
        Writer.WriteUInt32(1);
        pResource->WriteClientInfo(&Out);
    }
    else
        Writer.WriteUInt32(HashName(pResource->m_strName, true));
    // Sent to every machine except console machines, at low priority, reliable, on the default
    // channel.
    m_pServer->GetMachines().ForEach(
        [&Out](CNetMachine* pClient)
        {
            if (!pClient->m_bConsole)
                pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
        });
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
    // Its HTTP requests end before its scripts do: no callback may reach a dead script.
    m_pServer->GetHTTPMgr().Cancel(pResource);
    // Objects are destroyed only when the server has an object manager. The base cleanup runs
    // after that in every case.
    if (CNetObjectMgr* pObjects = m_pServer->GetObjectMgr())
        pObjects->DestroyObjectsOfResource(pResource);
    CResourceMgr::RemoveThingsAssociatedWithResource(pResource);
}

bool CServerResourceMgr::LoadMap(CElementChunk* pMap, CResource* pResource)
{
    // With no game manager, the base class loads the map.
    if (CManager* pManager = m_pServer->GetManager())
        return pManager->LoadMap(pMap, pResource);
    return CResourceMgr::LoadMap(pMap, pResource);
}

bool CServerResourceMgr::OnKeyEvent(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    uint8_t ucDown;
    int32_t iScanCode, iKeyCode, iRepeatCount;
    uint16_t usModifiers;
    // Fields are read in wire order: 8-bit down flag, 32-bit scan code, 32-bit key code, 16-bit
    // modifiers and 32-bit repeat count. If any read is short, it returns false and dispatches
    // nothing.
    if (!Reader.ReadUInt8(ucDown) || !Reader.ReadInt32(iScanCode) || !Reader.ReadInt32(iKeyCode) ||
        !Reader.ReadUInt16(usModifiers) || !Reader.ReadInt32(iRepeatCount))
        return false;
    // Only the low bit of the down byte counts: 3 means down and 2 means up.
    GetKeyBinds()->Dispatch(pClient, (ucDown & 1) != 0, iScanCode, iKeyCode, usModifiers, iRepeatCount);
    return true;
}

bool CServerResourceMgr::OnPlayerConnect(const char* szAddress)
{
    CArgumentArray Arguments(1);
    Arguments.AddString(szAddress);
    bool bPrevented = false;
    m_pPlayerConnect->Trigger(Arguments, bPrevented);
    // Unlike the element events, this returns the prevented flag itself: true means a handler
    // refused the connecting address.
    return bPrevented;
}

void CServerResourceMgr::OnPlayerJoin(CNetMachine* pClient)
{
    CArgumentArray Arguments(1);
    Arguments.AddObject(pClient);
    m_pPlayerJoin->Trigger(Arguments);
}

void CServerResourceMgr::OnPlayerJoined(CNetMachine* pClient)
{
    CArgumentArray Arguments(1);
    Arguments.AddObject(pClient);
    m_pPlayerJoined->Trigger(Arguments);
}

void CServerResourceMgr::OnPlayerQuit(CNetMachine* pClient, uint32_t uiReason)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pClient);
    // The reason is passed to scripts as a signed 32-bit number.
    Arguments.AddNumber(static_cast<int32_t>(uiReason));
    m_pPlayerQuit->Trigger(Arguments);
}

bool CServerResourceMgr::OnPlayerChat(CNetMachine* pClient, const char* szText)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pClient);
    Arguments.AddString(szText);
    bool bPrevented = false;
    m_pPlayerChat->Trigger(Arguments, bPrevented);
    // Returns true when a handler prevented the chat. OnPlayerCommand returns its flag the same
    // way.
    return bPrevented;
}

bool CServerResourceMgr::OnPlayerCommand(CNetMachine* pClient, const char* szCommand, const char* szParameters)
{
    CArgumentArray Arguments(3);
    Arguments.AddObject(pClient);
    Arguments.AddString(szCommand);
    Arguments.AddString(szParameters);
    bool bPrevented = false;
    m_pPlayerCommand->Trigger(Arguments, bPrevented);
    return bPrevented;
}

void CServerResourceMgr::OnProcess(double dDeltaSeconds)
{
    // Timers advance before the OnProcess handlers run, and both use the same delta.
    GetTimers()->Process(dDeltaSeconds);
    CArgumentArray Arguments(1);
    Arguments.AddNumber(dDeltaSeconds);
    m_pProcess->Trigger(Arguments);
}

void CServerResourceMgr::OnServerStart()
{
    // The argument array is empty, matching the zero arguments OnServerStart was created with.
    CArgumentArray Arguments;
    m_pServerStart->Trigger(Arguments);
}

} // namespace Lumen3D
