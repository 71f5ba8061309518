/*
 * CServerSettings: the game-independent settings read from "server.xml", in
 * the order the keys are processed, with the command-line overrides applied
 * on top. Some keys act while they are read (log file, modules, resources,
 * console variables, rules); CConfigurationHost is how the parse reaches the
 * parts of the server that own those.
 */
#pragma once

#include "Engine/Hashes/BCrypt.h"
#include "Network/AddressRateLimiter.h"
#include "Network/ENetServer.h"
#include "Network/Packet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lumen3D
{

class CServerConfiguration;
class CServerRules;
class CVarSystem;
struct CommandLineOptions;

enum eSyncMethod : uint8_t
{
    SYNC_METHOD_NONE = 0,
    SYNC_METHOD_INTERVAL = 1,
    SYNC_METHOD_REPLAY = 2,
};

/// Host of the server listing when the configuration names none.
constexpr const char* DEFAULT_SERVER_LISTING_HOST = "serverlist.lumen3d.net";

/// Connections the resource HTTP server holds at once (key httpmaxconnections).
constexpr uint32_t DEFAULT_HTTP_MAX_CONNECTIONS = 512;
constexpr long MAX_HTTP_MAX_CONNECTIONS = 16384;

/// Player limits an override may set: slots 0..254 of the client table are for network clients.
constexpr int32_t MIN_PLAYER_LIMIT = 1;
constexpr int32_t MAX_PLAYER_LIMIT = 254;

/// What parsing the configuration asks of the server it configures. The defaults
/// suit a server without modules, script engines or resources.
class CConfigurationHost
{
public:
    virtual ~CConfigurationHost() = default;

    /// Loads the native module "<src>.so"; false when it cannot be loaded.
    virtual bool LoadModule(const char* szSource);
    /// Lets every script engine define its classes once the modules are in; false stops start-up.
    virtual bool DefineScriptClasses() { return true; }
    /// Scans the resource directory without restarting anything.
    virtual void RefreshResources() {}
    /// Sets the privileged flag of a known resource; unknown names are ignored.
    virtual void SetResourcePrivileged(const char*, bool) {}
    /// The id of a game name (any letter case), or -1.
    virtual int32_t GetGameId(std::string_view Name);
};

class CServerSettings
{
public:
    /// Reads every game-independent key in order; false (after logging why) when start-up must stop.
    bool Parse(const CServerConfiguration& Config, CVarSystem& CVars, CServerRules& Rules, CConfigurationHost& Host);
    /// Applies the overrides that were given. They skip the file's checks, except that the
    /// player limit is clamped to MIN_PLAYER_LIMIT..MAX_PLAYER_LIMIT.
    void ApplyCommandLine(const CommandLineOptions& Options);

    std::string m_strLogPath;
    std::string m_strLogTimestamp = "%d/%m/%Y - %X";
    std::string m_strBindIP;
    std::string m_strServerName;
    std::string m_strGameMode;
    std::string m_strServerListingHost = DEFAULT_SERVER_LISTING_HOST;
    bool m_bServerBrowser = false;
    int32_t m_iMaxPlayers = 32;
    bool m_bServerQuery = true;
    // Query answers per second (and burst) per source address; 0 turns the limit off.
    uint32_t m_uiServerQueryRate = CAddressRateLimiter::DEFAULT_RATE;
    // Game-port connections one IPv4 address may hold at once.
    uint32_t m_uiConnectionsPerAddress = CENetServer::DEFAULT_PEERS_PER_ADDRESS;
    uint16_t m_usPort = 22000;
    uint16_t m_usHTTPPort = 22000;
    std::string m_strHTTPURL; // kept whole, unlike the other texts
    uint16_t m_usRConPort = 23000;
    bool m_bHTTPServer = true;
    uint32_t m_uiHTTPMaxConnections = DEFAULT_HTTP_MAX_CONNECTIONS;
    bool m_bRCon = false;
    CPasswordRecord m_RConPassword;
    uint16_t m_usSyncInterval = 30;
    eSyncMethod m_eSyncMethod = SYNC_METHOD_INTERVAL;
    ePacketPriority m_eSyncPacketPriority = PACKET_PRIORITY_LOW;
    uint32_t m_uiSyncPacketFlags = PACKET_FLAG_NONE;
    bool m_bDuplicateNames = false;
    bool m_bMultithreaded = true;
    int32_t m_aiMinClientVersion[4] = {1, 0, 0, 0};
    CPasswordRecord m_Password;
    std::vector<std::string> m_ResourcesToStart; // in file order; start-up starts and clears them
    std::string m_strGameName = "gta:iii";
    int32_t m_iGameId = 1;
    std::vector<int32_t> m_AcceptedGames{1}; // games accepted from connecting clients
    float m_fStreamInDistance = 100.0f;
    float m_fStreamOutDistance = 200.0f;
    uint16_t m_usStreamInterval = 1000;

private:
    bool ParseNetworkKeys(const CServerConfiguration& Config);
    void ParseSyncKeys(const CServerConfiguration& Config);
    bool ParseModules(const CServerConfiguration& Config, CConfigurationHost& Host);
    void ParseResources(const CServerConfiguration& Config, CConfigurationHost& Host);
    void ParseCVarsAndRules(const CServerConfiguration& Config, CVarSystem& CVars, CServerRules& Rules);
    bool ParseWorldKeys(const CServerConfiguration& Config, CConfigurationHost& Host);
};

} // namespace Lumen3D
