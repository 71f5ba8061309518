// ROZOVizova: the game-specific server. It adds to CBaseServer the rules of the
// game it serves (its configuration keys, the client file check, the world
// clock) and reads the configuration file at start-up.
#pragma once

#include "Server/BaseServer.h"

#include <string>

namespace Lumen3D
{

struct CommandLineOptions;

class ROZOVizova : public CBaseServer
{
public:
    explicit ROZOVizova(Context* pContext);
    ~ROZOVizova() override;

    enum eConfigResult
    {
        CONFIG_OK,
        CONFIG_MISSING,
        CONFIG_UNPARSABLE,
        CONFIG_REJECTED,
    };

    /// Reads and applies the configuration file; the result names the start-up failure, if any.
    eConfigResult LoadConfiguration(const char* szPath);
    /// Applies the command-line overrides on top of the configuration.
    void ApplyCommandLine(const CommandLineOptions& Options);
    /// Opens the services and starts the resources (after the configuration); false stops start-up.
    bool Start();

protected:
    void OnProcess(const FrameTimeInfo& Info) override;
    void UpdateQuerySnapshot() override;

private:
    bool m_bMultithreaded = true;
    bool m_bServerQuery = true;
    uint16_t m_usPort = 22000;
    int32_t m_iMaxPlayers = 32;
    std::string m_strBindIP;
    std::string m_strServerName;
    std::string m_strGameMode;
};

/// The running server.
extern ROZOVizova* g_pServer;

} // namespace Lumen3D
