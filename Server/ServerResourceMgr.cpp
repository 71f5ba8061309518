// The server's resource manager: the Lua VM, resource packets and the server events.
#include "Server/ServerResourceMgr.h"

#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "LuaScripting/LuaScripting.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/PacketIds.h"
#include "Network/Packet.h"
#include "Server/BaseServer.h"
#include "Server/ServerNatives.h"

namespace Lumen3D
{

CServerResourceMgr::CServerResourceMgr(CBaseServer* pServer)
    : CResourceMgr(&pServer->GetCommandHandlers()), m_pServer(pServer)
{
    m_bServer = true;
    GetCommandHandlers()->m_bPassCaller = true;
    GetKeyBinds()->m_bPassCaller = true;
    CreateServerEvents();
    pServer->GetPacketTable().Register<&CServerResourceMgr::OnKeyEvent>(CLIENT_STAGE_VERIFIED, PACKET_KEY_EVENT,
                                                                        "key event", this);
    CNetworkHandlers* pNetworkHandlers = GetNetworkHandlers();
    pNetworkHandlers->m_bPassSource = true;
    pNetworkHandlers->SetNetServer(pServer->GetNetServer());
    pNetworkHandlers->RegisterPackets(pServer->GetPacketTable());
    // The server's own functions come last, after everything the runtime registered.
    RegisterServerFunctions(GetScripting(), pServer);
    RegisterBanFunctions(GetScripting(), pServer);
    RegisterHTTPFunctions(GetScripting(), pServer);
    ReflectedClass* pClientClass = RegisterClientFunctions(GetScripting(), pServer);
    pNetworkHandlers->m_pClientClass = pClientClass;
    pServer->SetClientClass(pClientClass);
    RegisterServerConstants(GetDefines());
    m_pLua = std::make_unique<CLuaScripting>(GetScripting());
    RegisterConsoleCommands();
}

CServerResourceMgr::~CServerResourceMgr()
{
    // Environments live in the VM: every resource goes before the VM does.
    ClearAllResources();
    GetEventHandlers()->RemoveHandlers(nullptr);
    GetTimers()->RemoveTimers(nullptr);
    GetKeyBinds()->RemoveBinds(nullptr);
    m_pLua.reset();
}

bool CServerResourceMgr::DefineClasses()
{
    return m_pLua->DefineClasses();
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
    for (CEventType* pType : {m_pPlayerJoin, m_pPlayerJoined, m_pPlayerQuit, m_pPlayerChat, m_pPlayerCommand})
        pType->m_iSourceIndex = 0;
}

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
    Packet Out(pResource->m_bRunning ? PACKET_RESOURCE_LIST : PACKET_RESOURCE_STOPPED);
    CBinaryWriter Writer(&Out);
    if (pResource->m_bRunning)
    {
        Writer.WriteUInt32(1);
        pResource->WriteClientInfo(&Out);
    }
    else
        Writer.WriteUInt32(HashName(pResource->m_strName, true));
    m_pServer->GetMachines().ForEach(
        [&Out](CNetMachine* pClient)
        {
            if (!pClient->m_bConsole)
                pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
        });
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
    // The elements a resource created are destroyed here once the world has elements.
    // Its HTTP requests end before its scripts do: no callback may reach a dead script.
    m_pServer->GetHTTPMgr().Cancel(pResource);
    CResourceMgr::RemoveThingsAssociatedWithResource(pResource);
}

bool CServerResourceMgr::OnKeyEvent(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    uint8_t ucDown;
    int32_t iScanCode, iKeyCode, iRepeatCount;
    uint16_t usModifiers;
    if (!Reader.ReadUInt8(ucDown) || !Reader.ReadInt32(iScanCode) || !Reader.ReadInt32(iKeyCode) ||
        !Reader.ReadUInt16(usModifiers) || !Reader.ReadInt32(iRepeatCount))
        return false;
    GetKeyBinds()->Dispatch(pClient, (ucDown & 1) != 0, iScanCode, iKeyCode, usModifiers, iRepeatCount);
    return true;
}

bool CServerResourceMgr::OnPlayerConnect(const char* szAddress)
{
    CArgumentArray Arguments(1);
    Arguments.AddString(szAddress);
    bool bPrevented = false;
    m_pPlayerConnect->Trigger(Arguments, bPrevented);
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
    GetTimers()->Process(dDeltaSeconds);
    CArgumentArray Arguments(1);
    Arguments.AddNumber(dDeltaSeconds);
    m_pProcess->Trigger(Arguments);
}

void CServerResourceMgr::OnServerStart()
{
    CArgumentArray Arguments;
    m_pServerStart->Trigger(Arguments);
}

} // namespace Lumen3D
