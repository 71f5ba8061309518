// The script functions that steer the fourth game's session: a script tells a
// client to find a match, to host a session or to join another client's.
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Multiplayer/NetGamesList.h"
#include "Server/GTAServer.h"
#include "Server/GameSessionRelay.h"

namespace Lumen3D
{

namespace
{

ROZOVizova* Server(void* pUserData)
{
    return static_cast<ROZOVizova*>(pUserData);
}

/// False (reported) unless the server runs the game whose session this is.
bool CheckSessionGame(CNativeState* pState, void* pUserData)
{
    if (Server(pUserData)->GetSettings().m_iGameId == GAME_GTA_IV)
        return true;
    return pState->Error("GTA IV specific function.");
}

/// The game client of an argument: an instance of "Client" (not null) that is not the console.
CGTAClient* CheckGameClient(CNativeState* pState, void* pUserData, int iIndex)
{
    CBaseObject* pObject;
    if (!pState->CheckClass(Server(pUserData)->GetClientClass(), iIndex, false, &pObject))
        return nullptr;
    auto* pClient = dynamic_cast<CGTAClient*>(pObject);
    if (pClient == nullptr || pClient->m_bConsole)
    {
        pState->Error("Expected %s for argument %d", "Client", iIndex + 1);
        return nullptr;
    }
    return pClient;
}

/// quickMatch and hostSession: (client, game mode, episode).
bool CheckOrder(CNativeState* pState, void* pUserData, CGTAClient*& pClient, int32_t& iGameMode, int32_t& iEpisode)
{
    if (!CheckSessionGame(pState, pUserData))
        return false;
    pClient = CheckGameClient(pState, pUserData, 0);
    return pClient != nullptr && pState->CheckNumber(1, iGameMode) && pState->CheckNumber(2, iEpisode);
}

bool FunctionQuickMatch(CNativeState* pState, int, void* pUserData)
{
    CGTAClient* pClient;
    int32_t iGameMode, iEpisode;
    if (!CheckOrder(pState, pUserData, pClient, iGameMode, iEpisode))
        return false;
    pClient->m_Session.QuickMatch(pClient, iGameMode, iEpisode);
    return true;
}

bool FunctionHostSession(CNativeState* pState, int, void* pUserData)
{
    CGTAClient* pClient;
    int32_t iGameMode, iEpisode;
    if (!CheckOrder(pState, pUserData, pClient, iGameMode, iEpisode))
        return false;
    pClient->m_Session.HostSession(pClient, iGameMode, iEpisode);
    return true;
}

bool FunctionJoinSession(CNativeState* pState, int, void* pUserData)
{
    if (!CheckSessionGame(pState, pUserData))
        return false;
    CGTAClient* pClient = CheckGameClient(pState, pUserData, 0);
    CGTAClient* pHost = pClient ? CheckGameClient(pState, pUserData, 1) : nullptr;
    if (pHost == nullptr)
        return false;
    pClient->m_Session.JoinSession(pClient, pHost->m_Session, pHost->m_iIndex);
    return true;
}

} // namespace

void CGameSessionRelay::RegisterFunctions(CScripting* pScripting, ROZOVizova* pServer)
{
    // The game's namespace is shared with the rest of the game API, which finds it by the same name.
    ReflectedNamespace* pGame = pScripting->GetRoot()->AddNamespace("gta");
    pGame->SetAlias("game");
    pGame->RegisterFunction("quickMatch", "xii", FunctionQuickMatch, pServer);
    pGame->RegisterFunction("hostSession", "xii", FunctionHostSession, pServer);
    pGame->RegisterFunction("joinSession", "xx", FunctionJoinSession, pServer);
}

} // namespace Lumen3D
