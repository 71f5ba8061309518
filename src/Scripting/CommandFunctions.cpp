// The script side of commands: script command handlers and addCommandHandler,
// removeCommandHandler, hasCommandHandler and consoleCommand.
#include "Engine/Script/NativeState.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptCall.h"
#include "Scripting/ScriptCommandHandler.h"
#include "Scripting/ScriptFunctions.h"

namespace Lumen3D
{

void CScriptCommandHandler::Execute(const char* szName, const char* szParameters, CNetMachine* pCaller)
{
    // Builds the arguments as name, then parameters (an empty string when null), then the caller.
    // The caller is added only when the owning table sets m_bPassCaller.
    CArgumentArray Arguments(3);
    Arguments.AddString(szName);
    Arguments.AddString(szParameters ? szParameters : "");
    if (m_pHandlers && m_pHandlers->m_bPassCaller)
        Arguments.AddObject(pCaller);
    CallScriptFunction(m_pFunction.Get(), Arguments, m_pResource, SCRIPT_TIMING_COMMANDS);
}

namespace
{
// pUserData is the CResourceMgr bound in RegisterCommandFunctions.
CCommandHandlers* Commands(void* pUserData)
{
    return static_cast<CResourceMgr*>(pUserData)->GetCommandHandlers();
}

// Returning false means an argument check failed. A refused add returns true and gives the script
// a false result. The optional third argument asks to replace an existing command.
bool FunctionAddCommandHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction)
        return false;
    bool bReplace = false;
    if (pState->GetArgumentCount() > 2 && !pState->CheckBoolean(2, bReplace))
        return false;
    CCommandHandlers* pCommands = Commands(pUserData);
    if (CCommandHandler* pExisting = pCommands->FindHandler(szName))
    {
        // Only the owner may replace its command; native commands and other resources' stay.
        if (!bReplace || !pState->m_pResource || pExisting->m_pResource != pState->m_pResource)
        {
            pState->m_RVal.AddBoolean(false);
            return true;
        }
        pCommands->RemoveCommandHandler(szName);
    }
    Strong<CCommandHandler> pHandler = Strong<CCommandHandler>::Adopt(new CScriptCommandHandler(pFunction));
    // The owning resource is recorded so RemoveHandlers can drop the handler when that resource
    // goes.
    pHandler->m_pResource = pState->m_pResource;
    pState->m_RVal.AddBoolean(pCommands->AddCommandHandler(std::move(pHandler), szName));
    return true;
}

bool FunctionRemoveCommandHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    CCommandHandlers* pCommands = Commands(pUserData);
    CCommandHandler* pExisting = pCommands->FindHandler(szName);
    // A script may remove its own commands only; the server's native ones never.
    const bool bMayRemove =
        pExisting && pExisting->m_pResource && (!pState->m_pResource || pExisting->m_pResource == pState->m_pResource);
    pState->m_RVal.AddBoolean(bMayRemove && pCommands->RemoveCommandHandler(szName));
    return true;
}

bool FunctionHasCommandHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    if (!pState->CheckString(0, szName))
        return false;
    // This also reports native commands, which this script may not remove.
    pState->m_RVal.AddBoolean(Commands(pUserData)->FindHandler(szName) != nullptr);
    return true;
}

bool FunctionConsoleCommand(CNativeState* pState, int, void* pUserData)
{
    const char* szText;
    if (!pState->CheckString(0, szText))
        return false;
    // Only a privileged resource may run restricted commands. The caller is passed as null.
    const bool bPermission = pState->m_pResource && pState->m_pResource->m_bPrivileged;
    pState->m_RVal.AddBoolean(Commands(pUserData)->ConsoleCommand(szText, nullptr, bPermission));
    return true;
}
} // namespace

void RegisterCommandFunctions(CResourceMgr* pManager)
{
    // Each function gets pManager as its user data, which Commands reads back.
    ReflectedNamespace* pRoot = pManager->GetScripting()->GetRoot();
    pRoot->RegisterFunction("addCommandHandler", "sc|b", FunctionAddCommandHandler, pManager);
    pRoot->RegisterFunction("removeCommandHandler", "s", FunctionRemoveCommandHandler, pManager);
    pRoot->RegisterFunction("hasCommandHandler", "s", FunctionHasCommandHandler, pManager);
    pRoot->RegisterFunction("consoleCommand", "s", FunctionConsoleCommand, pManager);
}

} // namespace Lumen3D
