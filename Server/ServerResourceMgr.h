// CServerResourceMgr: the server's resource manager. Beside the scripting runtime of
// CResourceMgr it owns the Lua, Squirrel and JavaScript VMs, tells clients when resources start and stop
// (packets 8 and 9), describes the running resources to joining clients, and raises
// the server's script events (IServerEvents) so that script handlers hear about
// clients arriving, joining, chatting, sending commands and leaving.
#pragma once

#include "Multiplayer/NetObjectEvents.h"
#include "Network/NetServerEvents.h"
#include "Scripting/ResourceMgr.h"
#include "Server/ServerEvents.h"

#include <memory>

namespace Lumen3D
{

class CBaseServer;
class CBinaryReader;
class CJSScripting;
class CLuaScripting;
class CSqScripting;
class Packet;

class CServerResourceMgr final : public CResourceMgr, public IServerEvents, public INetObjectEvents
{
public:
    /// Builds the runtime into the server's command dispatcher and registers the console commands.
    explicit CServerResourceMgr(CBaseServer* pServer);
    ~CServerResourceMgr() override;

    /// Publishes the reflection tree into every VM; false when one cannot publish it.
    bool DefineClasses();
    /// Writes packet 8 for every running resource with client content (joining clients).
    void WriteResourceList(Packet& Out) const;

    void RefreshResourceState(CResource* pResource) override;
    void RemoveThingsAssociatedWithResource(CResource* pResource) override;
    /// Hands a resource's map to the game manager, which creates its elements.
    bool LoadMap(CElementChunk* pMap, CResource* pResource) override;

    bool OnPlayerConnect(const char* szAddress) override;
    void OnPlayerJoin(CNetMachine* pClient) override;
    void OnPlayerJoined(CNetMachine* pClient) override;
    void OnPlayerQuit(CNetMachine* pClient, uint32_t uiReason) override;
    bool OnPlayerChat(CNetMachine* pClient, const char* szText) override;
    bool OnPlayerCommand(CNetMachine* pClient, const char* szCommand, const char* szParameters) override;
    void OnProcess(double dDeltaSeconds) override;
    void OnServerStart() override;

    bool OnElementStreamIn(CNetObject* pObject, CNetMachine* pMachine) override;
    bool OnElementStreamOut(CNetObject* pObject, CNetMachine* pMachine) override;
    bool OnElementDestroy(CNetObject* pObject) override;
    void OnElementSetData(CNetObject* pObject, std::string_view Key, const CArgument* pValue) override;
    void OnElementRemoveData(CNetObject* pObject, std::string_view Key) override;
    void OnElementRemoved(CNetObject* pObject) override;

private:
    void CreateServerEvents();
    /// Packet 27: a client's key report, handed to the key binds.
    bool OnKeyEvent(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);

    CBaseServer* m_pServer;
    std::unique_ptr<CLuaScripting> m_pLua;
    std::unique_ptr<CSqScripting> m_pSquirrel;
    std::unique_ptr<CJSScripting> m_pJS;
    CEventType* m_pPlayerConnect = nullptr;
    CEventType* m_pPlayerJoin = nullptr;
    CEventType* m_pPlayerJoined = nullptr;
    CEventType* m_pPlayerQuit = nullptr;
    CEventType* m_pPlayerChat = nullptr;
    CEventType* m_pPlayerCommand = nullptr;
    CEventType* m_pProcess = nullptr;
    CEventType* m_pServerStart = nullptr;
    CEventType* m_pElementStreamIn = nullptr;
    CEventType* m_pElementStreamOut = nullptr;
    CEventType* m_pElementDestroy = nullptr;
    CEventType* m_pElementSetData = nullptr;
    CEventType* m_pElementRemoveData = nullptr;
};

} // namespace Lumen3D
