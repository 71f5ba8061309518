// The game keys and the anticheat file list.
#include "Server/GTAServerSettings.h"

#include "Engine/Core/Context.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Files/VirtualFileMgr.h"
#include "Engine/Hashes/MD5Hash.h"
#include "Multiplayer/NetGamesList.h"
#include "Server/GameClock.h"
#include "Server/ServerConfiguration.h"

namespace Lumen3D
{

// Parse reads the keys in a fixed order and fails only on a rejected filechecktimeout. It then
// returns before the pickup distances, sync flags, IV keys and minute duration are read, so those
// keep whatever values they held before. An anticheat entry that cannot be used is logged and
// skipped, and parsing goes on.
bool CGTAServerSettings::Parse(const CServerConfiguration& Config, int32_t iGameId, CVirtualFileMgr* pFiles)
{
    m_bSyncLocalEntities = Config.GetBoolValue("synclocalentities", false);

    if (const CElementChunk* pList = Config.FindKey("anticheat"))
    {
        if (const CElementChunk* pFirst = pList->FindElement("file"))
        {
            // The walk starts at the first "file" child and takes every later child as an entry,
            // whatever its name; null entries are skipped.
            for (size_t i = pFirst->GetIndex(); i < pList->GetChildCount(); ++i)
            {
                const CElementChunk* pEntry = pList->GetElement(i);
                if (pEntry == nullptr)
                    continue;
                const char* szPath = pEntry->Attribute("path");
                const char* szSource = pEntry->Attribute("src");
                // An entry needs both attributes; if either is missing, that one entry is logged
                // and left out, and the rest still load.
                if (szPath == nullptr)
                    GetContext()->LogError("Anticheat file in config without path attribute!");
                else if (szSource == nullptr)
                    GetContext()->LogError("Anticheat file %s in config without src attribute!", szPath);
                else
                    AddFileToAnticheat(szPath, szSource, pFiles);
            }
        }
    }

    // A client that never answers the check would otherwise keep its slot and name for as long as its
    // connection lives, so there is always a limit; a tiny one suits tests.
    m_fFileCheckTimeout = Config.GetFloatValue("filechecktimeout", DEFAULT_FILE_CHECK_TIMEOUT);
    // The negated test also refuses NaN, since every comparison with NaN is false. For example, 0
    // or 7200 fails, while 0.5 or 3600 passes.
    if (!(m_fFileCheckTimeout > 0.0f && m_fFileCheckTimeout <= MAX_FILE_CHECK_TIMEOUT))
    {
        GetContext()->LogError("The filechecktimeout must be greater than 0 and at most %g seconds!",
                               static_cast<double>(MAX_FILE_CHECK_TIMEOUT));
        return false;
    }

    m_fPickupStreamInDistance = Config.GetFloatValue("pickupstreamindistance", 50.0f);
    m_fPickupStreamOutDistance = Config.GetFloatValue("pickupstreamoutdistance", 100.0f);
    m_bTimeSync = Config.GetBoolValue("timesync", true);
    m_bWeatherSync = Config.GetBoolValue("weathersync", true);
    // The key is read only for GAME_GTA_IV; for any other game the short-circuit leaves the flag
    // false.
    m_bIVNativeMultiplayer = iGameId == GAME_GTA_IV && Config.GetBoolValue("iv_nativemultiplayer", true);
    m_iIVGameMode = static_cast<int32_t>(Config.GetIntegerValue("iv_gamemode", 8));
    m_iIVEpisode = static_cast<int32_t>(Config.GetIntegerValue("iv_episode", -1));
    // Clients divide by the minute and are told it in whole milliseconds: a zero, negative or endless one
    // would stop their clocks, so such a value is refused and the game's own is kept.
    const float fMinuteDuration = iGameId == GAME_GTA_IV ? 2.0f : 1.0f;
    m_fMinuteDuration = Config.GetFloatValue("minuteduration", fMinuteDuration);
    // For example, on GAME_GTA_IV a configured 0 fails the check, so the warning is logged and the
    // default 2.0 is kept; parsing still succeeds.
    if (!CGameClock::IsValidMinuteDuration(m_fMinuteDuration))
    {
        GetContext()->LogWarn("The minuteduration must be from %.3f to %.3f seconds; %g is used.",
                              CGameClock::MIN_MINUTE_DURATION, CGameClock::MAX_MINUTE_DURATION,
                              static_cast<double>(fMinuteDuration));
        m_fMinuteDuration = fMinuteDuration;
    }
    return true;
}

bool CGTAServerSettings::AddFileToAnticheat(const char* szGamePath, const char* szSourcePath, CVirtualFileMgr* pFiles)
{
    Context* pContext = GetContext();
    // Null paths become empty strings, so the %s in the log line below always gets a valid string.
    if (szSourcePath == nullptr)
        szSourcePath = "";
    if (szGamePath == nullptr)
        szGamePath = "";
    pContext->Log("Adding anticheat file %s. Game path: %s", szSourcePath, szGamePath);
    if (szSourcePath[0] == '\0')
    {
        pContext->LogWarn("An anticheat file path is blank.");
        return false;
    }
    // A null file manager is handled like a file that cannot be opened.
    Strong<Stream> pStream = pFiles ? pFiles->Open(szSourcePath, false) : nullptr;
    if (!pStream)
    {
        pContext->LogWarn("Failed to read anticheat file %s.", szSourcePath);
        return false;
    }

    CMD5Hash Hash;
    uint8_t aucBlock[1024];
    // The file is hashed in 1024-byte blocks until Read returns 0, so an empty file still gets the
    // digest of no data.
    for (size_t uiRead; (uiRead = pStream->Read(aucBlock, sizeof(aucBlock))) != 0;)
        Hash.Add(aucBlock, uiRead);
    CMD5Hash::tDigest Digest = Hash.Finish();

    CAnticheatFile File;
    File.m_strGamePath = szGamePath;
    File.m_strSourcePath = szSourcePath;
    // Word i is digest bytes 4i to 4i+3 with the lowest byte first; for example, bytes 01 02 03 04
    // give 0x04030201. CheckGameFileAnswer compares the client's words against these.
    for (size_t i = 0; i < 4; ++i)
        File.m_auiDigest[i] = static_cast<uint32_t>(Digest[i * 4]) | static_cast<uint32_t>(Digest[i * 4 + 1]) << 8 |
                              static_cast<uint32_t>(Digest[i * 4 + 2]) << 16 |
                              static_cast<uint32_t>(Digest[i * 4 + 3]) << 24;
    // Only files that were read are appended. List order is the order WriteGameFileList sends and
    // CheckGameFileAnswer expects back.
    m_AnticheatFiles.push_back(std::move(File));
    return true;
}

} // namespace Lumen3D
