/*
 * CGTAServerSettings: the configuration keys of the game-specific server and
 * its anticheat file list. Every client must report the MD5 digests of these
 * files before any other packet of it is handled.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Lumen3D
{

class CServerConfiguration;
class CVirtualFileMgr;

/// Seconds an admitted client has to answer the game file check, unless filechecktimeout says otherwise.
constexpr float DEFAULT_FILE_CHECK_TIMEOUT = 30.0f;
/// The longest filechecktimeout accepted, in seconds.
constexpr float MAX_FILE_CHECK_TIMEOUT = 3600.0f;

/// A game file the clients must prove they have unmodified.
struct CAnticheatFile
{
    std::string m_strGamePath;    // as the client names the file
    std::string m_strSourcePath;  // the server's copy, in the virtual file system
    uint32_t m_auiDigest[4] = {}; // the MD5 digest's 16 bytes as four little-endian words
};

class CGTAServerSettings
{
public:
    /// Reads the game keys for the server's game; files are read through pFiles. False (logged) for a rejected key.
    bool Parse(const CServerConfiguration& Config, int32_t iGameId, CVirtualFileMgr* pFiles);
    /// Adds a file to the anticheat list with the digest of the server's copy; false (logged) when it cannot be read.
    bool AddFileToAnticheat(const char* szGamePath, const char* szSourcePath, CVirtualFileMgr* pFiles);

    bool m_bSyncLocalEntities = false;
    std::vector<CAnticheatFile> m_AnticheatFiles;
    /// Seconds an admitted client may take to answer the game file check before it is refused.
    float m_fFileCheckTimeout = DEFAULT_FILE_CHECK_TIMEOUT;
    float m_fPickupStreamInDistance = 50.0f;
    float m_fPickupStreamOutDistance = 100.0f;
    bool m_bTimeSync = true;
    bool m_bWeatherSync = true;
    bool m_bIVNativeMultiplayer = true; // always false for games other than 5
    int32_t m_iIVGameMode = 8;
    int32_t m_iIVEpisode = -1;
    float m_fMinuteDuration = 1.0f; // real seconds per game minute; 2.0 by default for game 5
};

} // namespace Lumen3D
