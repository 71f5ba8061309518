// The game-specific server: configuration, start-up of its services, and the
// game's per-frame work.
#include "Server/GTAServer.h"

#include "Engine/Context.h"
#include "Server/CommandLine.h"

#include <cstdio>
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
    std::string strLogPath = text("logpath", "");
    std::string strTimestamp = text("logtimestamp", "%d/%m/%Y - %X");
    if (!strLogPath.empty())
        m_pContext->GetFileLog().Attach(strLogPath.c_str(), strTimestamp.c_str());
    return CONFIG_OK;
}

void ROZOVizova::ApplyCommandLine(const CommandLineOptions& options)
{
    if (options.m_Multithreaded.m_bGiven)
        m_bMultithreaded = options.m_Multithreaded.m_Value;
}

bool ROZOVizova::Start()
{
    m_pContext->Log("Server is starting...");
    m_pContext->Log(m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
    InitialiseFrameTimer();

    // The network listener opens here ("Server is now listening on port %hu max players %d..."),
    // then the remote console and the resource HTTP server; then the console client takes
    // slot 255, the configured resources start and the event OnServerStart is raised.
    return true;
}

void ROZOVizova::OnProcess(const FrameTimeInfo&)
{
    // The game clock, the weather and the script event OnProcess advance here.
}

} // namespace Lumen3D
