// ROZOVizova: the game-specific server. It adds to CBaseServer the rules of the
// game it serves (its configuration keys, the client file check, the world
// clock) and reads the configuration file at start-up.
#pragma once

#include "Engine/Data/DefineHandlers.h"
#include "Server/BaseServer.h"
#include "Server/GTAClient.h"
#include "Server/GTAServerManager.h"
#include "Server/GTAServerSettings.h"
#include "Server/GameEvents.h"
#include "Server/GamePackets.h"
#include "Server/GameSessionRelay.h"
#include "Server/Peer2PeerSystem.h"
#include "Server/ServerResourceMgr.h"
#include "Server/VehicleColours.h"
#include "Server/World.h"

#include <string>

namespace Lumen3D
{

struct CommandLineOptions;

class ROZOVizova : public CBaseServer
{
public:
    explicit ROZOVizova(Context* pContext);
    ~ROZOVizova() override;

    enum eConfigResult
    {
        CONFIG_OK,
        CONFIG_MISSING,
        CONFIG_UNPARSABLE,
        CONFIG_REJECTED,
    };

    /// The base keys, then the game's keys, its script constants and its vehicle colours.
    bool ParseConfig(const CServerConfiguration& Config) override;
    const CGTAServerSettings& GetGameSettings() const { return m_GameSettings; }
    const CDefineHandlers& GetDefinitions() const { return m_Definitions; }
    const CVehicleColours& GetVehicleColours() const { return m_VehicleColours; }
    /// The clock, weather, timer and bridge state shared with every client.
    CWorld* GetWorld() const { return m_pWorld.Get(); }
    /// The script classes of the elements, by type code (Element under ELEMENT_ELEMENT).
    const CElementClasses& GetElementClasses() const { return m_ElementClasses; }

    /// Reads and applies the configuration file; the result names the start-up failure, if any.
    eConfigResult LoadConfiguration(const char* szPath);
    /// Applies the command-line overrides on top of the configuration.
    void ApplyCommandLine(const CommandLineOptions& Options);
    /// Opens the services and starts the resources (after the configuration); false stops start-up.
    bool Start();

    /// The scripting runtime: resources, events, timers, key binds.
    CServerResourceMgr* GetResourceMgr() const { return m_pResourceMgr.get(); }
    /// The game's element events ("OnPedSpawn" and the others).
    CGameEvents* GetGameEvents() const { return m_pGameEvents.get(); }
    bool LoadModule(const char* szSource) override;
    bool DefineScriptClasses() override;
    void RefreshResources() override;
    void SetResourcePrivileged(const char* szName, bool bPrivileged) override;

    /// A client in a slot stays at the admitted stage (only the game file check) until it passes the check.
    eClientStage GetClientStage(const CNetMachine* pClient) const override;

protected:
    void OnProcess(const FrameTimeInfo& Info) override;
    void UpdateQuerySnapshot() override;
    CNetMachine* NewMachine(CManager* pManager) override;
    /// Asks the newcomer for the digests of the anticheat files.
    void OnPlayerJoin(CNetMachine* pClient) override;
    void OnPlayerJoined(CNetMachine* pClient) override;
    void WriteResourceList(Packet& Out) override;

private:
    void LoadGameDefinitions();
    /// Registers the game's script interface: elements, their classes, creation and the settings view.
    void RegisterGameFunctions();
    /// Starts the resources server.xml lists, in file order, and reports how many started.
    void StartConfiguredResources();
    /// Creates the game's events and registers its packets (GTAServerClients.cpp).
    void RegisterGamePackets();
    bool OnGameFileCheck(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    /// Refuses the admitted clients whose time to answer the game file check has run out.
    void RefuseLateFileChecks();

    CGTAServerSettings m_GameSettings;
    CDefineHandlers m_Definitions;
    CVehicleColours m_VehicleColours;
    CElementClasses m_ElementClasses;
    std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
    std::unique_ptr<CGameSessionRelay> m_pSessionRelay;
    Strong<CWorld> m_pWorld;
    std::unique_ptr<CGameEvents> m_pGameEvents;
    std::unique_ptr<CGamePackets> m_pGamePackets;
    std::unique_ptr<CPeer2PeerSystem> m_pPeer2Peer;
};

/// The running server.
extern ROZOVizova* g_pServer;

} // namespace Lumen3D
