// The server's web services: the resource HTTP server, the remote console and
// the server listing connection, started and stopped in the server's order.
#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Files/FileSystem.h"
#include "Network/WebServer.h"
#include "Server/BaseServer.h"
#include "Server/MasterlistAnnouncer.h"
#include "Server/RConServer.h"

namespace Lumen3D
{

std::string CBaseServer::GetDocumentRoot() const
{
    // Client files are published through the virtual file system into the first real
    // folder mounted (the executable's), so that is where they are served from, whatever
    // the working directory: a server started by a service manager finds them all the same.
    std::string strRoot;
    CFileSystem* pFiles = m_pContext->GetFileSystem();
    if (!pFiles || !pFiles->ResolvePath(strRoot))
        return std::string();
    if (!strRoot.empty() && strRoot.back() == '/')
        strRoot.pop_back();
    return strRoot + "/htdocs";
}

bool CBaseServer::StartWebServices()
{
    const std::string strDocumentRoot = GetDocumentRoot();
    if (m_Settings.m_bRCon)
    {
        m_pRCon = std::make_unique<CRConServer>(this);
        if (!m_pRCon->Start(m_Settings.m_usRConPort, strDocumentRoot))
        {
            m_pContext->LogError("%s", GetLastErrorText());
            m_pContext->LogError("Failed to start the RCon server!");
            m_pRCon.reset();
            return false;
        }
        m_pContext->Log("Remote console is listening on port %hu", m_pRCon->GetPort());
    }
    if (m_Settings.m_bHTTPServer)
    {
        tWebServerOptions Options;
        Options.m_strBindAddress = m_Settings.m_strBindIP;
        Options.m_usPort = m_Settings.m_usHTTPPort;
        Options.m_strDocumentRoot = strDocumentRoot;
        Options.m_uiMaxConnections = m_Settings.m_uiHTTPMaxConnections;
        m_pHttpServer = std::make_unique<CWebServer>();
        if (strDocumentRoot.empty() || !m_pHttpServer->Start(Options))
        {
            if (strDocumentRoot.empty())
                SetError("The executable's folder is unknown: there is no folder to publish client files into");
            m_pContext->LogError("%s", GetLastErrorText());
            m_pContext->LogError("Failed to start the HTTP server!");
            m_pHttpServer.reset();
            return false;
        }
        m_pContext->Log("HTTP server is listening on port %hu", m_pHttpServer->GetPort());
    }
    return true;
}

void CBaseServer::StopRemoteServices()
{
    m_pAnnouncer.reset();
    m_pRCon.reset();
}

void CBaseServer::StopHttpServer()
{
    if (m_pHttpServer)
        m_pHttpServer->Stop();
    m_pHttpServer.reset();
}

void CBaseServer::CreateAnnouncer()
{
    if (m_Settings.m_bServerBrowser && !m_pAnnouncer)
        m_pAnnouncer = std::make_unique<CMasterlistAnnouncer>(this);
}

bool CBaseServer::StartMasterlist()
{
    return m_pAnnouncer && m_pAnnouncer->StartMasterlist();
}

uint16_t CBaseServer::GetHTTPPort() const
{
    return m_pHttpServer ? m_pHttpServer->GetPort() : m_Settings.m_usHTTPPort;
}

uint16_t CBaseServer::GetRConPort() const
{
    return m_pRCon ? m_pRCon->GetPort() : 0;
}

} // namespace Lumen3D
