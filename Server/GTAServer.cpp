// The game-specific server: configuration, start-up of its services, and the
// game's per-frame work.
#include "Server/GTAServer.h"

#include "Engine/Context.h"
#include "Server/CommandLine.h"
#include "Server/Version.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <tinyxml2.h>

namespace Lumen3D
{

ROZOVizova* g_pServer = nullptr;

ROZOVizova::ROZOVizova(Context* pContext) : CBaseServer(pContext)
{
}

ROZOVizova::~ROZOVizova() = default;

ROZOVizova::eConfigResult ROZOVizova::LoadConfiguration(const char* szPath)
{
    FILE* pFile = fopen(szPath, "rb");
    if (!pFile)
        return CONFIG_MISSING;
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    bool bParsed = document.LoadFile(pFile) == tinyxml2::XML_SUCCESS;
    fclose(pFile);
    const tinyxml2::XMLElement* pRoot = bParsed ? document.RootElement() : nullptr;
    if (!pRoot)
        return CONFIG_UNPARSABLE;

    auto text = [pRoot](const char* szKey, const char* szDefault) -> std::string {
        for (const tinyxml2::XMLElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement())
        {
            if (strcasecmp(p->Name(), szKey) == 0)
                return p->GetText() ? std::string(p->GetText()).substr(0, 63) : szDefault;
        }
        return szDefault;
    };
    auto boolean = [&](const char* szKey, bool bDefault) {
        std::string strValue = text(szKey, "");
        if (strValue == "true" || strValue == "1")
            return true;
        if (strValue == "false" || strValue == "0")
            return false;
        return bDefault;
    };
    std::string strLogPath = text("logpath", "");
    std::string strTimestamp = text("logtimestamp", "%d/%m/%Y - %X");
    if (!strLogPath.empty())
        m_pContext->GetFileLog().Attach(strLogPath.c_str(), strTimestamp.c_str());
    m_strBindIP = text("bindip", "");
    m_strServerName = text("servername", "");
    m_strGameMode = text("gamemode", "");
    m_iMaxPlayers = static_cast<int32_t>(strtol(text("maxplayers", "32").c_str(), nullptr, 10));
    m_bServerQuery = boolean("serverquery", true);
    m_usPort = static_cast<uint16_t>(strtol(text("port", "22000").c_str(), nullptr, 10));
    m_bMultithreaded = boolean("multithreaded", true);
    return CONFIG_OK;
}

void ROZOVizova::ApplyCommandLine(const CommandLineOptions& options)
{
    if (options.m_Port.m_bGiven)
        m_usPort = static_cast<uint16_t>(options.m_Port.m_Value);
    if (options.m_MaxPlayers.m_bGiven)
        m_iMaxPlayers = options.m_MaxPlayers.m_Value;
    if (options.m_BindIP.m_bGiven)
        m_strBindIP = options.m_BindIP.m_Value;
    if (options.m_Multithreaded.m_bGiven)
        m_bMultithreaded = options.m_Multithreaded.m_Value;
}

bool ROZOVizova::Start()
{
    m_pContext->Log("Server is starting...");
    m_pContext->Log(m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
    InitialiseFrameTimer();

    // Written once before the port opens, so no query ever sees an empty record.
    UpdateQuerySnapshot();
    if (!StartNetwork(m_usPort, m_strBindIP.c_str(), m_bMultithreaded, m_bServerQuery))
        return false;
    m_pContext->Log("Server is now listening on port %hu max players %d...", GetNetServer()->GetPort(), m_iMaxPlayers);

    // The remote console and the resource HTTP server open here; then the console client
    // takes slot 255, the configured resources start and the event OnServerStart is raised.
    return true;
}

void ROZOVizova::UpdateQuerySnapshot()
{
    CQuerySnapshotWriter writer(m_QuerySnapshot);
    writer.SetHeader(0, SERVER_PRODUCT_NAME, false, m_strServerName.c_str(), m_strGameMode.c_str(), "",
                     static_cast<uint8_t>(m_iPlayerCount), static_cast<uint8_t>(m_iMaxPlayers));
    writer.AddRule("Version", SERVER_VERSION_TEXT);
}

void ROZOVizova::OnProcess(const FrameTimeInfo&)
{
    // The game clock, the weather and the script event OnProcess advance here.
}

} // namespace Lumen3D
