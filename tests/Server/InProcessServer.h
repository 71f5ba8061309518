// Test support: the game server running inside the test's own process, so a test can
// reach into it while real clients talk to it over loopback. It listens on a port the
// system picks (no two tests collide), runs single-threaded without the HTTP server or
// the query responder, and its frame loop has a thread of its own until Stop. Its own
// temporary folder stands for the executable's, so a test can give it "/resources".
#pragma once

#include "Engine/Core/Context.h"
#include "Server/GTAServer.h"
#include "Server/GTAServerManager.h"
#include "Server/StartupFiles.h"
#include "Support/TempDirectory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace LumenTest
{

class CInProcessServer
{
public:
    /// Builds the server with its replication manager; nothing listens until Start.
    explicit CInProcessServer(Lumen3D::Context& context)
    {
        Lumen3D::MountStartupFileSystem(context, m_Dir.Path().string() + "/");
        m_pServer = std::make_unique<Lumen3D::ROZOVizova>(&context);
        auto pManager = std::make_unique<Lumen3D::ROZOVizovaManager>(&context, true);
        pManager->GetGamesList().RegisterServerGames();
        m_pServer->SetManager(std::move(pManager));
    }
    ~CInProcessServer() { Stop(); }
    CInProcessServer(const CInProcessServer&) = delete;
    CInProcessServer& operator=(const CInProcessServer&) = delete;

    /// Configures the server (plus any further keys), opens its port and starts its loop; false when it cannot.
    bool Start(const std::string& strExtraKeys = "")
    {
        m_Dir.WriteFile("server.xml", "<config><port>0</port><httpserver>false</httpserver>"
                                      "<serverquery>false</serverquery><multithreaded>false</multithreaded>" +
                                          strExtraKeys + "</config>");
        if (m_pServer->LoadConfiguration((m_Dir.Path() / "server.xml").c_str()) != Lumen3D::ROZOVizova::CONFIG_OK ||
            !m_pServer->Start())
            return false;
        m_usPort = m_pServer->GetNetServer()->GetPort();
        m_Loop = std::thread([this] { m_pServer->MainLoop(); });
        return m_usPort != 0;
    }

    /// Ends the frame loop and waits for it.
    void Stop()
    {
        if (!m_Loop.joinable())
            return;
        m_pServer->RequestQuit();
        m_Loop.join();
    }

    Lumen3D::ROZOVizova* Get() const { return m_pServer.get(); }
    /// The folder the server takes for the executable's: resources go into its "resources".
    const CTempDirectory& Dir() const { return m_Dir; }
    /// The port the server listens on (0 before Start).
    uint16_t GetPort() const { return m_usPort; }

private:
    CTempDirectory m_Dir;
    std::unique_ptr<Lumen3D::ROZOVizova> m_pServer;
    std::thread m_Loop;
    uint16_t m_usPort = 0;
};

} // namespace LumenTest
