// The script namespace "server" (what scripts read and change of the server
// itself, and shutdown) and the chat messages scripts send to clients.
#include "Server/ServerNatives.h"

#include "Engine/Core/Context.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Server/BaseServer.h"

#include <cstring>
#include <string_view>

namespace Lumen3D
{

namespace
{

// Script messages are opaque lime unless the script names a colour.
constexpr uint32_t DEFAULT_MESSAGE_COLOUR = 0xFF00FF00;

CBaseServer* Server(void* pUserData)
{
    return static_cast<CBaseServer*>(pUserData);
}

bool FunctionGetGame(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(Server(pUserData)->GetSettings().m_iGameId);
    return true;
}

bool FunctionGetName(CNativeState* pState, int, void* pUserData)
{
    const std::string& strName = Server(pUserData)->GetSettings().m_strServerName;
    pState->m_RVal.AddString(strName.data(), strName.size());
    return true;
}

bool FunctionSetName(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    size_t uiLength;
    if (!pState->CheckString(0, szName, &uiLength))
        return false;
    Server(pUserData)->SetServerName(std::string_view(szName, uiLength));
    return true;
}

bool FunctionGetGameMode(CNativeState* pState, int, void* pUserData)
{
    const std::string& strMode = Server(pUserData)->GetSettings().m_strGameMode;
    pState->m_RVal.AddString(strMode.data(), strMode.size());
    return true;
}

bool FunctionSetGameMode(CNativeState* pState, int, void* pUserData)
{
    const char* szMode;
    size_t uiLength;
    if (!pState->CheckString(0, szMode, &uiLength))
        return false;
    Server(pUserData)->SetGameMode(std::string_view(szMode, uiLength));
    return true;
}

bool FunctionGetPort(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(Server(pUserData)->GetPort()));
    return true;
}

bool FunctionGetMaxClients(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(Server(pUserData)->GetSettings().m_iMaxPlayers);
    return true;
}

bool FunctionShutdown(CNativeState*, int, void* pUserData)
{
    CBaseServer* pServer = Server(pUserData);
    if (Context* pContext = pServer->GetContext())
        pContext->Log("Script requested server shutdown!");
    pServer->RequestQuit();
    return true;
}

// setPassword (password): empty removes it; false when the password could not be changed.
bool FunctionSetPassword(CNativeState* pState, int, void* pUserData)
{
    const char* szPassword;
    size_t uiLength;
    if (!pState->CheckString(0, szPassword, &uiLength))
        return false;
    // Text after a zero byte would be cut off by the hash without a word: refuse it instead.
    if (memchr(szPassword, '\0', uiLength) != nullptr)
        return pState->Error("Expected %s for argument %d", "string without zero bytes", 1);
    pState->m_RVal.AddBoolean(Server(pUserData)->SetPassword(szPassword));
    return true;
}

/// The optional colour at an index: the default when absent.
bool CheckColour(CNativeState* pState, int iIndex, uint32_t& uiColour)
{
    uiColour = DEFAULT_MESSAGE_COLOUR;
    return pState->GetArgumentCount() <= iIndex || pState->CheckNumber(iIndex, uiColour);
}

/// The client of an index: an instance of "Client" (not null).
CNetMachine* CheckClient(CNativeState* pState, CBaseServer* pServer, int iIndex)
{
    CBaseObject* pObject;
    if (!pState->CheckClass(pServer->GetClientClass(), iIndex, false, &pObject))
        return nullptr;
    CNetMachine* pClient = dynamic_cast<CNetMachine*>(pObject);
    if (pClient == nullptr)
        pState->Error("Expected %s for argument %d", "Client", iIndex + 1);
    return pClient;
}

// message (text, colour?): to everyone.
bool FunctionMessage(CNativeState* pState, int, void* pUserData)
{
    const char* szText;
    size_t uiLength;
    uint32_t uiColour;
    if (!pState->CheckString(0, szText, &uiLength) || !CheckColour(pState, 1, uiColour))
        return false;
    Server(pUserData)->SendChat(nullptr, szText, uiLength, uiColour);
    return true;
}

// messageClient (text, client, colour?).
bool FunctionMessageClient(CNativeState* pState, int, void* pUserData)
{
    const char* szText;
    size_t uiLength;
    uint32_t uiColour;
    if (!pState->CheckString(0, szText, &uiLength))
        return false;
    CNetMachine* pClient = CheckClient(pState, Server(pUserData), 1);
    if (pClient == nullptr || !CheckColour(pState, 2, uiColour))
        return false;
    Server(pUserData)->SendChat(pClient, szText, uiLength, uiColour);
    return true;
}

// messageAllExcept (text, client, colour?): everyone but that client.
bool FunctionMessageAllExcept(CNativeState* pState, int, void* pUserData)
{
    const char* szText;
    size_t uiLength;
    uint32_t uiColour;
    if (!pState->CheckString(0, szText, &uiLength))
        return false;
    CNetMachine* pClient = CheckClient(pState, Server(pUserData), 1);
    if (pClient == nullptr || !CheckColour(pState, 2, uiColour))
        return false;
    Server(pUserData)->SendChatExcept(pClient, szText, uiLength, uiColour);
    return true;
}

} // namespace

void RegisterServerFunctions(CScripting* pScripting, CBaseServer* pServer)
{
    ReflectedNamespace* pNamespace = pScripting->GetRoot()->AddNamespace("server");
    pNamespace->AddProperty(pServer, "game", ARGUMENT_INTEGER, FunctionGetGame, nullptr);
    pNamespace->AddProperty(pServer, "name", ARGUMENT_STRING, FunctionGetName, FunctionSetName);
    pNamespace->AddProperty(pServer, "gameMode", ARGUMENT_STRING, FunctionGetGameMode, FunctionSetGameMode);
    pNamespace->AddProperty(pServer, "port", ARGUMENT_INTEGER, FunctionGetPort, nullptr);
    pNamespace->AddProperty(pServer, "maxClients", ARGUMENT_INTEGER, FunctionGetMaxClients, nullptr);
    pNamespace->RegisterFunction("shutdown", "", FunctionShutdown, pServer);
    pNamespace->RegisterFunction("setPassword", "s", FunctionSetPassword, pServer);

    ReflectedNamespace* pRoot = pScripting->GetRoot();
    pRoot->RegisterFunction("message", "s|i", FunctionMessage, pServer);
    pRoot->RegisterFunction("messageClient", "sx|i", FunctionMessageClient, pServer);
    pRoot->RegisterFunction("messageAllExcept", "sx|i", FunctionMessageAllExcept, pServer);
}

} // namespace Lumen3D
