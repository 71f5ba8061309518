// Command dispatch: console lines, client commands and script-issued commands
// all end up in Trigger.
#include "Scripting/CommandHandlers.h"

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

CCommandHandlers::~CCommandHandlers() = default;

bool CCommandHandlers::AddCommandHandler(CCommandHandler* pHandler, const char* szName)
{
    std::unique_ptr<CCommandHandler> pOwned(pHandler);
    uint32_t uiKey = CommandKey(szName);
    if (m_Handlers.contains(uiKey))
        return false;
    pOwned->m_pHandlers = this;
    pOwned->m_uiKey = uiKey;
    pOwned->m_strName = szName;
    m_Handlers.emplace(uiKey, std::move(pOwned));
    return true;
}

CCommandHandler* CCommandHandlers::FindHandler(const char* szName) const
{
    auto it = m_Handlers.find(CommandKey(szName));
    return it == m_Handlers.end() ? nullptr : it->second.get();
}

bool CCommandHandlers::RemoveCommandHandler(const char* szName)
{
    return m_Handlers.erase(CommandKey(szName)) != 0;
}

void CCommandHandlers::RemoveHandlers(CResource* pResource)
{
    std::erase_if(m_Handlers, [pResource](const auto& entry) { return entry.second->m_pResource == pResource; });
}

void CCommandHandlers::SetUnhandledCommandHandler(CCommandHandler* pHandler)
{
    m_pUnhandled.reset(pHandler);
    if (m_pUnhandled)
        m_pUnhandled->m_pHandlers = this;
}

void CCommandHandlers::SetLogger(Logger* pLogger)
{
    m_pLogger = pLogger ? pLogger : m_pDefaultLogger.get();
}

bool CCommandHandlers::Trigger(const char* szName, const char* szParameters, CNetMachine* pCaller, bool bPermission)
{
    CCommandHandler* pHandler = FindHandler(szName);
    if (!pHandler || (pHandler->m_bRestricted && !bPermission))
        return false;
    std::string strParameters(szParameters ? szParameters : "");
    if (strParameters.size() > MAX_COMMAND_TEXT)
        strParameters.resize(MAX_COMMAND_TEXT);
    while (!strParameters.empty() && (strParameters.back() == '\n' || strParameters.back() == '\r'))
        strParameters.pop_back();
    // The handler may remove itself while running; the name is copied for it.
    std::string strName(pHandler->m_strName);
    pHandler->Execute(strName.c_str(), strParameters.c_str(), pCaller);
    return true;
}

bool CCommandHandlers::RunUnhandled(const char* szName, const char* szParameters, CNetMachine* pCaller,
                                    bool bPermission)
{
    if (!m_pUnhandled || (m_pUnhandled->m_bRestricted && !bPermission))
        return false;
    m_pUnhandled->Execute(szName, szParameters, pCaller);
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
