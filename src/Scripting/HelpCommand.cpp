// "help": what a newcomer at the console types first. It lists every command,
// the server's and the running resources', each with its one line, or describes
// one command.
#include "Engine/Core/LogText.h"
#include "Engine/Core/Logger.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/Resource.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Lumen3D
{

namespace
{

// The handler's own description is used first, then the owning resource's name, then a fixed
// fallback.
std::string Describe(const CCommandHandler& Handler)
{
    if (!Handler.m_strDescription.empty())
        return Handler.m_strDescription;
    if (Handler.m_pResource)
        return "A command of the resource " + Handler.m_pResource->m_strName;
    return "No description";
}

// Trims only spaces and tabs: "  kick \t" becomes "kick", and an all-blank input becomes empty,
// which selects the full list.
std::string Trimmed(const char* szText)
{
    std::string strText = szText ? szText : "";
    size_t uiFirst = strText.find_first_not_of(" \t");
    if (uiFirst == std::string::npos)
        return {};
    size_t uiLast = strText.find_last_not_of(" \t");
    return strText.substr(uiFirst, uiLast - uiFirst + 1);
}

// With a name it describes that one command; with an empty or blank parameter it lists all of
// them.
void HelpCommand(const char*, const char* szParameters, CNetMachine*, void* pUser)
{
    auto* pCommands = static_cast<CCommandHandlers*>(pUser);
    Logger* pOut = pCommands->GetLogger();
    const std::string strWanted = Trimmed(szParameters);
    if (!strWanted.empty())
    {
        const CCommandHandler* pHandler = pCommands->FindHandler(strWanted.c_str());
        if (pHandler == nullptr)
        {
            // The unknown name is typed by the user and echoed into the log, so it is escaped
            // first.
            pOut->LogFormatted(LOGTYPE_ERROR, "No command is named '%s'. Type 'help' for the list.",
                               EscapeLogText(strWanted).c_str());
            return;
        }
        pOut->LogFormatted(LOGTYPE_INFO, "%s: %s", pHandler->m_strName.c_str(), Describe(*pHandler).c_str());
        return;
    }
    std::vector<std::pair<std::string, std::string>> Lines;
    size_t uiWidth = 0;
    pCommands->ForEachHandler(
        [&](const CCommandHandler& Handler)
        {
            Lines.emplace_back(Handler.m_strName, Describe(Handler));
            // The longest name sets the padding, so with "help" and "restart" the width is 7 and
            // "help" gets three trailing spaces, lining up the descriptions.
            uiWidth = std::max(uiWidth, Handler.m_strName.size());
        });
    // Pairs compare by name first, so the list is alphabetical.
    std::sort(Lines.begin(), Lines.end());
    pOut->LogFormatted(LOGTYPE_INFO, "Commands (help <name> describes one):");
    for (const auto& [strName, strDescription] : Lines)
        pOut->LogFormatted(LOGTYPE_INFO, "  %-*s  %s", static_cast<int>(uiWidth), strName.c_str(),
                           strDescription.c_str());
}

} // namespace

void CCommandHandlers::AddHelpCommand()
{
    // this is passed as the user data that HelpCommand casts back to CCommandHandlers.
    AddCommandHandler(Strong<CCommandHandler>::Adopt(new CNativeCommandHandler(HelpCommand, this)), "help",
                      "Lists the console commands, or describes one: help <name>");
}

} // namespace Lumen3D
