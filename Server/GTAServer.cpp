// The game-specific server: configuration, start-up of its services, and the
// game's per-frame work.
#include "Server/GTAServer.h"

#include "Engine/Core/Context.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "Engine/Streams/StandardStream.h"
#include "Multiplayer/NetGamesList.h"
#include "Server/CommandLine.h"
#include "Server/GTAServerManager.h"
#include "Server/GameNatives.h"
#include "Server/ServerConfiguration.h"
#include "Server/Version.h"

#include <algorithm>

namespace Lumen3D
{

ROZOVizova* g_pServer = nullptr;

// The resource manager is built first: SetEvents, RegisterGamePackets (which takes its event
// handlers) and every function registration below read it.
ROZOVizova::ROZOVizova(Context* pContext) : CBaseServer(pContext)
{
    m_Rules.Set("Version", SERVER_VERSION_TEXT);
    m_pResourceMgr = std::make_unique<CServerResourceMgr>(this);
    SetEvents(m_pResourceMgr.get());
    RegisterGamePackets();
    m_pSessionRelay = std::make_unique<CGameSessionRelay>(this);
    CGameSessionRelay::RegisterFunctions(m_pResourceMgr->GetScripting(), this);
    // The world exists before its script functions are registered, since they are bound to this
    // instance.
    m_pWorld = Strong<CWorld>::Adopt(new CWorld(this));
    CWorld::RegisterFunctions(m_pResourceMgr->GetScripting(), m_pWorld.Get());
    RegisterGameFunctions();
}

void ROZOVizova::RegisterGameFunctions()
{
    CScripting* pScripting = m_pResourceMgr->GetScripting();
    // The element and entity registrations fill m_ElementClasses, which ParseConfig later hands to
    // the manager so that each new element gets its script class.
    RegisterElementFunctions(pScripting, this, m_ElementClasses);
    RegisterEntityFunctions(pScripting, this, m_ElementClasses);
    Lumen3D::RegisterGameFunctions(pScripting, this);
    RegisterElementListFunctions(pScripting, this);
    RegisterServerSettingsFunctions(pScripting, this);
    RegisterGameClientFunctions(this);
}

ROZOVizova::~ROZOVizova()
{
    // Teardown runs in the reverse order of Start.
    StopRemoteServices();
    // Resources stop while the server is whole; nothing raises script events after that.
    m_pResourceMgr->ClearAllResources();
    StopHttpServer();
    // Requests of no resource (started by a module) end before the script engines do.
    m_HTTPMgr.Clear();
    // The resource manager was made the event target in the constructor and for the object manager
    // in Start; both links are dropped before the reset below destroys it.
    SetEvents(nullptr);
    if (CNetObjectMgr* pObjects = GetObjectMgr())
        pObjects->SetEvents(nullptr);
    // The manager outlives this object: it must not reach the events, the class table or the colours after it.
    if (auto* pGameManager = dynamic_cast<ROZOVizovaManager*>(GetManager()))
    {
        pGameManager->SetGameEvents(nullptr);
        pGameManager->SetElementClasses(nullptr);
        pGameManager->SetVehicleColours(nullptr);
    }
    // Destroyed last, after every pointer other objects held to it has been cleared.
    m_pResourceMgr.reset();
}

bool ROZOVizova::LoadModule(const char* szSource)
{
    return m_pResourceMgr->GetModules()->Load(szSource);
}

bool ROZOVizova::DefineScriptClasses()
{
    return m_pResourceMgr->DefineClasses();
}

void ROZOVizova::RefreshResources()
{
    m_pResourceMgr->RefreshResources(false);
}

// An unknown resource name changes nothing and reports nothing.
void ROZOVizova::SetResourcePrivileged(const char* szName, bool bPrivileged)
{
    if (CResource* pResource = m_pResourceMgr->FindResourceByName(szName))
        pResource->m_bPrivileged = bPrivileged;
}

void ROZOVizova::WriteResourceList(Packet& Out)
{
    m_pResourceMgr->WriteResourceList(Out);
}

// Each stage has its own result: a file that cannot be opened, a file that does not parse, and
// settings that ParseConfig turns down.
ROZOVizova::eConfigResult ROZOVizova::LoadConfiguration(const char* szPath)
{
    Strong<Stream> pFile = Strong<Stream>::Adopt(CStandardStream::Open(szPath, "rb"));
    if (!pFile)
        return CONFIG_MISSING;
    std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pFile.Get());
    if (!pRoot)
        return CONFIG_UNPARSABLE;
    return ParseConfig(CServerConfiguration(pRoot.get())) ? CONFIG_OK : CONFIG_REJECTED;
}

bool ROZOVizova::ParseConfig(const CServerConfiguration& Config)
{
    if (!CBaseServer::ParseConfig(Config))
        return false;
    CFileSystem* pFiles = m_pContext->GetFileSystem();
    // The game id is read only after the base settings have been parsed.
    int32_t iGame = m_Settings.m_iGameId;
    if (!m_GameSettings.Parse(Config, iGame, pFiles))
        return false;
    // Loads the game's constants into the script defines.
    LoadGameDefinitions();
    if (auto* pGameManager = dynamic_cast<ROZOVizovaManager*>(GetManager()))
    {
        // Pickups get their own stream-in and stream-out distances; every other element type uses
        // the server-wide pair.
        pGameManager->SetStreamDistances({m_Settings.m_fStreamInDistance, m_Settings.m_fStreamOutDistance,
                                          m_GameSettings.m_fPickupStreamInDistance,
                                          m_GameSettings.m_fPickupStreamOutDistance});
        pGameManager->SetGameId(iGame);
        pGameManager->SetElementClasses(&m_ElementClasses);
        pGameManager->SetVehicleColours(&m_VehicleColours);
    }
    m_pWorld->ConfigureMinuteDuration(m_GameSettings.m_fMinuteDuration);
    // Seconds one call into a script may run before it is stopped with a script error; 0 turns the guard off.
    const long iScriptTimeout = std::clamp(Config.GetIntegerValue("scripttimeout", 5), 0L, 3600L);
    CScriptWatchdog::SetLimit(static_cast<uint32_t>(iScriptTimeout) * 1000u);
    // The vehicle colours are read last, so when they fail to load the configuration is rejected
    // even though every setting above is already applied.
    return m_VehicleColours.Load(pFiles, iGame);
}

void ROZOVizova::LoadGameDefinitions()
{
    const char* szHeader = nullptr;
    // A game id outside the four known games returns here and defines no game constants.
    switch (m_Settings.m_iGameId)
    {
    case GAME_GTA_III:
        szHeader = "GTAIIIEnums.h";
        break;
    case GAME_GTA_VC:
        szHeader = "GTAVCEnums.h";
        break;
    case GAME_GTA_SA:
        szHeader = "GTASAEnums.h";
        break;
    case GAME_GTA_IV:
        szHeader = "GTAIVEnums.h";
        break;
    default:
        return;
    }
    CFileSystem* pFiles = m_pContext->GetFileSystem();
    std::string strPath = std::string("/GTAInterface/") + szHeader;
    // Without a file system or the header, nothing is processed, and the loop below defines only
    // what m_Definitions already holds.
    Strong<Stream> pHeader = pFiles ? pFiles->Open(strPath.c_str(), false) : Strong<Stream>();
    if (pHeader)
        m_Definitions.Process(pHeader.Get(), szHeader);
    // Scripts see the game's constants beside the runtime's own.
    CDefineHandlers* pScriptDefines = m_pResourceMgr->GetDefines();
    for (const CDefineHandlers::Definition& Definition : m_Definitions.GetDefinitions())
    {
        // Signed definitions are passed through GetSigned and the others as the unsigned value, so
        // negative constants keep their sign in scripts.
        if (Definition.m_eKind == CDefineHandlers::DEFINITION_SIGNED)
            pScriptDefines->Define(Definition.m_strName.c_str(), Definition.GetSigned());
        else
            pScriptDefines->Define(Definition.m_strName.c_str(), Definition.m_uiValue);
    }
}

void ROZOVizova::ApplyCommandLine(const CommandLineOptions& Options)
{
    m_Settings.ApplyCommandLine(Options);
}

bool ROZOVizova::Start()
{
    m_pContext->Log("Server is starting...");
    m_pContext->Log(m_Settings.m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
    // The frame timer starts before the network so the first frame measures from start-up.
    InitialiseFrameTimer();
    // Elements raise their script events through the resource manager from now on.
    if (CNetObjectMgr* pObjects = GetObjectMgr())
        pObjects->SetEvents(m_pResourceMgr.get());
    if (auto* pGameManager = dynamic_cast<ROZOVizovaManager*>(GetManager()))
        pGameManager->SetGameEvents(m_pGameEvents.get());

    // Written once before the port opens, so no query ever sees an empty record.
    UpdateQuerySnapshot();
    // A network that fails to start ends start-up before the port is logged or any resource runs.
    if (!StartNetwork(m_Settings.m_usPort, m_Settings.m_strBindIP.c_str(), m_Settings.m_bMultithreaded,
                      m_Settings.m_bServerQuery))
        return false;
    m_pContext->Log("Server is now listening on port %hu max players %d...", GetNetServer()->GetPort(),
                    m_Settings.m_iMaxPlayers);

    if (!StartWebServices())
        return false;

    // Without the admission worker the server still starts; only a warning is logged.
    if (!StartAdmission())
        m_pContext->LogWarn("Join passwords are checked on the main thread: the worker thread could not start.");
    if (!CreateConsoleClient())
        return false;

    // Resources start once the network and the console client exist, and before OnServerStart, so
    // the scripts they start receive that event.
    StartConfiguredResources();
    m_pEvents->OnServerStart();
    // The first attempt to reach the listing is made in the first frame.
    CreateAnnouncer();
    return true;
}

// For example, three names where one is missing and one fails to start log "1/3 Resources loaded,
// 2 failed" as a warning.
void ROZOVizova::StartConfiguredResources()
{
    m_pContext->Log("Starting resources...");
    int iListed = static_cast<int>(m_Settings.m_ResourcesToStart.size());
    int iStarted = 0, iFailed = 0;
    // Classes that the server registered after the configuration are published before any script runs.
    m_pResourceMgr->DefineClasses();
    for (const std::string& strName : m_Settings.m_ResourcesToStart)
    {
        CResource* pResource = m_pResourceMgr->FindResourceByName(strName.c_str());
        if (!pResource)
        {
            m_pContext->LogError("Error loading resource %s: resource not found!", strName.c_str());
            ++iFailed;
        }
        else if (pResource->m_bRunning || pResource->Start())
            ++iStarted;
        else
            ++iFailed;
    }
    m_pContext->LogMessage(iFailed == 0 ? LOGTYPE_INFO : LOGTYPE_WARN, "%i/%i Resources loaded, %i failed", iStarted,
                           iListed, iFailed);
    // The list is used up: a second call starts nothing.
    m_Settings.m_ResourcesToStart.clear();
}

void ROZOVizova::UpdateQuerySnapshot()
{
    CQuerySnapshotWriter writer(m_QuerySnapshot);
    // The player count and the maximum are cast to 8 bits, so only their low byte is written.
    writer.SetHeader(static_cast<uint8_t>(m_Settings.m_iGameId), SERVER_PRODUCT_NAME, m_Settings.m_Password.IsSet(),
                     m_Settings.m_strServerName.c_str(), m_Settings.m_strGameMode.c_str(), "",
                     static_cast<uint8_t>(m_iPlayerCount), static_cast<uint8_t>(m_Settings.m_iMaxPlayers));
    for (const CServerRules::tRule& Rule : m_Rules.GetRules())
    {
        // Once a rule is not accepted, the remaining rules are left out of the snapshot.
        if (!writer.AddRule(Rule.first.c_str(), Rule.second.c_str()))
            break;
    }
    m_Machines.ForEach(
        [&writer](CNetMachine* pClient)
        {
            // The console client never appears in the player list.
            if (!pClient->m_bConsole)
                writer.AddPlayer(static_cast<uint8_t>(pClient->m_iIndex), pClient->m_strName.c_str());
        });
}

void ROZOVizova::OnProcess(const FrameTimeInfo& Info)
{
    // Late file checks are refused before the world and the scripts run for this frame, both of
    // which get the clamped and scaled delta.
    RefuseLateFileChecks();
    m_pWorld->Process(Info.m_fDelta);
    m_pEvents->OnProcess(Info.m_fDelta);
}

} // namespace Lumen3D
