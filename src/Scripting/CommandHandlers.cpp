// Command dispatch: console lines, client commands and script-issued commands
// all end up in Trigger.
#include "Scripting/CommandHandlers.h"

#include "Engine/Core/Assert.h"
#include "Engine/Core/Logger.h"
#include "Engine/Hashes/CRC32Hash.h"

#include <cstring>
#include <string>

namespace Lumen3D
{

namespace
{
constexpr size_t MAX_COMMAND_TEXT = 255;

uint32_t CommandKey(const char* szName)
{
    return HashName(szName, true);
}
} // namespace

CCommandHandlers::CCommandHandlers() : m_pDefaultLogger(std::make_unique<Logger>()), m_pLogger(m_pDefaultLogger.get())
{
}

CCommandHandlers::~CCommandHandlers()
{
    if (m_pLogger != m_pDefaultLogger.get())
        SetScriptOutput(nullptr);
}

bool CCommandHandlers::AddCommandHandler(Strong<CCommandHandler> pHandler, const char* szName,
                                         const char* szDescription)
{
    LASSERT(pHandler);
    uint32_t uiKey = CommandKey(szName);
    if (!pHandler || m_Handlers.Find(uiKey))
        return false;
    // One name per handler: its name and key fields describe that one entry.
    if (pHandler->m_pHandlers == this && m_Handlers.FindFirst(pHandler->m_uiKey) == pHandler.Get())
        return false;
    pHandler->m_pHandlers = this;
    pHandler->m_uiKey = uiKey;
    pHandler->m_strName = szName;
    if (szDescription)
        pHandler->m_strDescription = szDescription;
    CResource* pResource = pHandler->m_pResource;
    m_Handlers.Add(uiKey, std::move(pHandler), pResource);
    return true;
}

CCommandHandler* CCommandHandlers::FindHandler(const char* szName) const
{
    return m_Handlers.FindFirst(CommandKey(szName));
}

bool CCommandHandlers::RemoveCommandHandler(const char* szName)
{
    return m_Handlers.RemoveKey(CommandKey(szName)) != 0;
}

void CCommandHandlers::RemoveHandlers(CResource* pResource)
{
    m_Handlers.RemoveOwner(pResource);
}

void CCommandHandlers::SetUnhandledCommandHandler(Strong<CCommandHandler> pHandler)
{
    if (pHandler)
        pHandler->m_pHandlers = this;
    // The previous handler may be the one running: its run holds its own reference.
    m_pUnhandled = std::move(pHandler);
}

void CCommandHandlers::SetLogger(Logger* pLogger)
{
    m_pLogger = pLogger ? pLogger : m_pDefaultLogger.get();
    // What scripts print while the command runs is part of its answer.
    SetScriptOutput(m_pLogger == m_pDefaultLogger.get() ? nullptr : m_pLogger);
}

bool CCommandHandlers::Trigger(const char* szName, const char* szParameters, CNetMachine* pCaller, bool bPermission)
{
    uint32_t uiKey = CommandKey(szName);
    CCommandHandler* pHandler = m_Handlers.FindFirst(uiKey);
    if (!pHandler || (pHandler->m_bRestricted && !bPermission))
        return false;
    char szTrimmed[MAX_COMMAND_TEXT + 1];
    size_t uiLength = szParameters ? strnlen(szParameters, MAX_COMMAND_TEXT) : 0;
    memcpy(szTrimmed, szParameters ? szParameters : "", uiLength);
    while (uiLength > 0 && (szTrimmed[uiLength - 1] == '\n' || szTrimmed[uiLength - 1] == '\r'))
        --uiLength;
    szTrimmed[uiLength] = '\0';
    // The table holds the handler for its run, so it may remove itself or stop its resource.
    // The name is copied: a handler that removed itself may enter itself again under another.
    m_Handlers.Dispatch(uiKey,
                        [&](CCommandHandler& Handler)
                        {
                            std::string strName(Handler.m_strName);
                            Handler.Execute(strName.c_str(), szTrimmed, pCaller);
                        });
    return true;
}

bool CCommandHandlers::RunUnhandled(const char* szName, const char* szParameters, CNetMachine* pCaller,
                                    bool bPermission)
{
    // Held for the run: the handler may replace or remove itself.
    Strong<CCommandHandler> pHandler = m_pUnhandled;
    if (!pHandler || (pHandler->m_bRestricted && !bPermission))
        return false;
    pHandler->Execute(szName, szParameters, pCaller);
    return true;
}

bool CCommandHandlers::ConsoleCommandOnly(const char* szLine, CNetMachine* pCaller, bool bPermission)
{
    size_t uiNameLength = strcspn(szLine, " \r\n");
    std::string strName(szLine, uiNameLength);
    const char* szParameters = szLine[uiNameLength] ? szLine + uiNameLength + 1 : "";
    if (Trigger(strName.c_str(), szParameters, pCaller, bPermission))
        return true;
    RunUnhandled(strName.c_str(), szParameters, pCaller, bPermission);
    return false;
}

bool CCommandHandlers::ConsoleCommand(const char* szText, CNetMachine* pCaller, bool bPermission)
{
    size_t uiLength = szText ? strnlen(szText, MAX_COMMAND_TEXT + 2) : 0;
    if (uiLength == 0 || uiLength > MAX_COMMAND_TEXT)
        return false;
    if (szText[0] != '/')
    {
        if (Trigger("say", szText, nullptr, bPermission))
            return true;
        RunUnhandled("say", szText, nullptr, bPermission);
        return false;
    }
    return ConsoleCommandOnly(szText + 1, pCaller, bPermission);
}

} // namespace Lumen3D
