// Parsing the game-independent keys of the configuration file. The order of
// the keys is the order of their messages, and a rejected key stops the parse
// with the later keys unread. Plain passwords are hashed at once and never
// logged or kept.
#include "Server/ServerSettings.h"

#include "Engine/Core/CVarSystem.h"
#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Core/ServerRules.h"
#include "Engine/Data/ElementChunk.h"
#include "Multiplayer/NetGamesList.h"
#include "Server/CommandLine.h"
#include "Server/ServerConfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <strings.h>

namespace Lumen3D
{

namespace
{

bool EqualsIgnoringCase(std::string_view a, const char* b)
{
    // The length check comes first because strncasecmp compares only a.size() characters. Without
    // it, "no" would match "none"; with it, "NONE" matches and "no" does not.
    return a.size() == strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Hashes a password key's text; no text means no password. False (logged) when no salt could be
// made: a server that was given a password must not start without it.
bool ReadPassword(const CServerConfiguration& Config, const char* szKey, CPasswordRecord& Record)
{
    // The record is reset first, so a missing key leaves an empty record rather than an old one.
    Record = CPasswordRecord();
    std::string strPlain;
    if (!Config.GetText(szKey, strPlain))
        return true;
    bool bMade = MakePasswordRecord(strPlain.c_str(), Record);
    // The plain text is wiped whether or not the hashing succeeded.
    OPENSSL_cleanse(strPlain.data(), strPlain.size());
    if (!bMade)
        GetContext()->LogError("The %s could not be hashed: %s", szKey, GetLastErrorText());
    return bMade;
}

// "%d.%d.%d.%d": parts are read in turn until one does not parse; the rest keep their value.
void ParseVersion(const std::string& strText, int32_t (&aiVersion)[4])
{
    // For example, "1.2" sets parts 0 and 1 to 1 and 2 and then stops at the end of the text.
    // "1.x.3" sets only part 0, because "x" does not parse.
    const char* szPart = strText.c_str();
    for (int i = 0; i < 4; ++i)
    {
        char* szEnd;
        long iPart = strtol(szPart, &szEnd, 10);
        if (szEnd == szPart)
            return;
        aiVersion[i] = static_cast<int32_t>(iPart);
        if (*szEnd != '.')
            return;
        szPart = szEnd + 1;
    }
}

// Calls Fn for every element child of a list key, from the first child with that name on.
template <typename F> void ForEachEntry(const CElementChunk* pList, const char* szFirstName, F Fn)
{
    // A null list, or one with no child of that name, gives no calls. From the first match on,
    // every later child is passed whatever its name, and null results from GetElement are skipped.
    const CElementChunk* pFirst = pList ? pList->FindElement(szFirstName) : nullptr;
    if (pFirst == nullptr)
        return;
    for (size_t i = pFirst->GetIndex(); i < pList->GetChildCount(); ++i)
    {
        if (const CElementChunk* pEntry = pList->GetElement(i))
            Fn(*pEntry);
    }
}

// Calls Fn for every key of that name, in file order.
template <typename F> void ForEachKey(const CServerConfiguration& Config, const char* szName, F Fn)
{
    const CElementChunk* pRoot = Config.GetRoot();
    if (pRoot == nullptr)
        return;
    // Each search resumes one past the index of the key just found, so each matching key is
    // visited once, in file order.
    for (const CElementChunk* pKey = pRoot->FindElement(szName); pKey;
         pKey = pRoot->FindElement(szName, pKey->GetIndex() + 1))
        Fn(*pKey);
}

} // namespace

bool CConfigurationHost::LoadModule(const char*)
{
    return false; // a host without a scripting runtime has nowhere to register a module
}

int32_t CConfigurationHost::GetGameId(std::string_view Name)
{
    // Builds a fresh list of the server games on each call and looks the name up in it.
    CNetGamesList Games;
    Games.RegisterServerGames();
    return Games.GetId(Name);
}

bool CServerSettings::Parse(const CServerConfiguration& Config, CVarSystem& CVars, CServerRules& Rules,
                            CConfigurationHost& Host)
{
    Context* pContext = GetContext();
    // The log is set up before any other key is read, so later messages can reach the file. The
    // timestamp format is applied even when no log path is given.
    m_strLogPath = Config.GetTextValue("logpath", "");
    m_strLogTimestamp = Config.GetTextValue("logtimestamp", "%d/%m/%Y - %X");
    pContext->GetFileLog().SetTimestampFormat(m_strLogTimestamp.c_str());
    if (!m_strLogPath.empty() && !pContext->GetFileLog().Attach(m_strLogPath.c_str(), m_strLogTimestamp.c_str()))
        pContext->LogWarn("Cannot open the log file in %s", m_strLogPath.c_str());

    m_strBindIP = Config.GetTextValue("bindip", "");
    m_strServerName = Config.GetTextValue("servername", "");
    m_strGameMode = Config.GetTextValue("gamemode", "");
    m_strServerListingHost = Config.GetTextValue("serverlistingurl", DEFAULT_SERVER_LISTING_HOST);
    m_bServerBrowser = Config.GetBoolValue("serverbrowser", false);

    // The only values accepted are 1 to 127. Zero is caught first. A negative value such as -1
    // becomes 4294967295 when cast to unsigned, so the check above 127 rejects it too.
    m_iMaxPlayers = static_cast<int32_t>(Config.GetIntegerValue("maxplayers", 32));
    if (m_iMaxPlayers == 0)
    {
        pContext->LogError("The max players should at least be 1!");
        return false;
    }
    if (static_cast<uint32_t>(m_iMaxPlayers) > 127)
    {
        pContext->LogError("The max players should not be set to anything more than 127!");
        return false;
    }

    if (!ParseNetworkKeys(Config))
        return false;
    ParseSyncKeys(Config);
    m_bDuplicateNames = Config.GetBoolValue("duplicatenames", false);
    m_bMultithreaded = Config.GetBoolValue("multithreaded", true);
    std::string strVersion;
    if (Config.GetText("minclientversion", strVersion))
        ParseVersion(strVersion, m_aiMinClientVersion);
    if (!ReadPassword(Config, "password", m_Password))
        return false;

    if (!ParseModules(Config, Host))
        return false;
    ParseResources(Config, Host);
    ParseCVarsAndRules(Config, CVars, Rules);
    return ParseWorldKeys(Config, Host);
}

bool CServerSettings::ParseNetworkKeys(const CServerConfiguration& Config)
{
    m_bServerQuery = Config.GetBoolValue("serverquery", true);
    long iQueryRate = Config.GetIntegerValue("serverqueryrate", CAddressRateLimiter::DEFAULT_RATE);
    // A rate outside 0 to 65535 falls back to the default. For example, 70000 gives
    // CAddressRateLimiter::DEFAULT_RATE.
    m_uiServerQueryRate = iQueryRate < 0 || iQueryRate > UINT16_MAX ? CAddressRateLimiter::DEFAULT_RATE
                                                                    : static_cast<uint32_t>(iQueryRate);
    const long iPerAddress = Config.GetIntegerValue("maxconnectionsperaddress", CENetServer::DEFAULT_PEERS_PER_ADDRESS);
    // The raw value is stored first and replaced by the default when it is out of range. For
    // example, 0 logs a warning and gives DEFAULT_PEERS_PER_ADDRESS.
    m_uiConnectionsPerAddress = static_cast<uint32_t>(iPerAddress);
    if (iPerAddress < 1 || iPerAddress > static_cast<long>(CENetServer::MAX_PEERS_PER_ADDRESS))
    {
        GetContext()->LogWarn("The maxconnectionsperaddress should be 1 to %zu, using %zu",
                              CENetServer::MAX_PEERS_PER_ADDRESS, CENetServer::DEFAULT_PEERS_PER_ADDRESS);
        m_uiConnectionsPerAddress = CENetServer::DEFAULT_PEERS_PER_ADDRESS;
    }
    m_usPort = static_cast<uint16_t>(Config.GetIntegerValue("port", 22000));
    m_usHTTPPort = static_cast<uint16_t>(Config.GetIntegerValue("httpport", 22000));
    m_strHTTPURL = Config.GetTextValue("httpurl", "", std::string::npos);
    m_usRConPort = static_cast<uint16_t>(Config.GetIntegerValue("rconport", 23000));
    m_bHTTPServer = Config.GetBoolValue("httpserver", true);
    const long iHTTPConnections = Config.GetIntegerValue("httpmaxconnections", DEFAULT_HTTP_MAX_CONNECTIONS);
    // Same pattern: a value below 1 or above MAX_HTTP_MAX_CONNECTIONS is replaced by the default,
    // with a warning.
    m_uiHTTPMaxConnections = static_cast<uint32_t>(iHTTPConnections);
    if (iHTTPConnections < 1 || iHTTPConnections > MAX_HTTP_MAX_CONNECTIONS)
    {
        GetContext()->LogWarn("The httpmaxconnections should be 1 to %ld, using %u", MAX_HTTP_MAX_CONNECTIONS,
                              DEFAULT_HTTP_MAX_CONNECTIONS);
        m_uiHTTPMaxConnections = DEFAULT_HTTP_MAX_CONNECTIONS;
    }
    m_bRCon = Config.GetBoolValue("rcon", false);
    // The port clash and the rcon password are checked only when rcon is on. With rcon off,
    // m_RConPassword is not touched.
    if (m_bRCon)
    {
        if (m_usHTTPPort == m_usRConPort)
        {
            GetContext()->LogError("The rconport and httpport cannot match!");
            return false;
        }
        if (!ReadPassword(Config, "rconpassword", m_RConPassword))
            return false;
    }
    return true;
}

void CServerSettings::ParseSyncKeys(const CServerConfiguration& Config)
{
    m_usSyncInterval = static_cast<uint16_t>(Config.GetIntegerValue("syncinterval", 30));

    std::string strText;
    // The interval method is set before the key is read, so a missing key or an unknown word
    // leaves the interval method. Matching ignores case, and "interval" itself is accepted without
    // a message.
    m_eSyncMethod = SYNC_METHOD_INTERVAL;
    if (Config.GetText("syncmethod", strText))
    {
        if (EqualsIgnoringCase(strText, "none"))
            m_eSyncMethod = SYNC_METHOD_NONE;
        else if (EqualsIgnoringCase(strText, "replay"))
            m_eSyncMethod = SYNC_METHOD_REPLAY;
        else if (!EqualsIgnoringCase(strText, "interval"))
            GetContext()->LogError("Invalid syncmethod specified, using interval!");
    }

    // Low is the default here in the same way, and "low" is accepted silently.
    m_eSyncPacketPriority = PACKET_PRIORITY_LOW;
    if (Config.GetText("syncpacketpriority", strText))
    {
        if (EqualsIgnoringCase(strText, "immediate"))
            m_eSyncPacketPriority = PACKET_PRIORITY_IMMEDIATE;
        else if (EqualsIgnoringCase(strText, "high"))
            m_eSyncPacketPriority = PACKET_PRIORITY_HIGH;
        else if (EqualsIgnoringCase(strText, "medium"))
            m_eSyncPacketPriority = PACKET_PRIORITY_MEDIUM;
        else if (!EqualsIgnoringCase(strText, "low"))
            GetContext()->LogError("Invalid syncpriority specified, using low!");
    }

    // The flags start empty. Both booleans can be set together, giving reliable and unsequenced at
    // once.
    m_uiSyncPacketFlags = PACKET_FLAG_NONE;
    if (Config.GetBoolValue("syncpacketreliable", false))
        m_uiSyncPacketFlags |= PACKET_FLAG_RELIABLE;
    if (Config.GetBoolValue("syncpacketunsequenced", false))
        m_uiSyncPacketFlags |= PACKET_FLAG_UNSEQUENCED;
}

bool CServerSettings::ParseModules(const CServerConfiguration& Config, CConfigurationHost& Host)
{
    Context* pContext = GetContext();
    // The modules key is optional. Class definition and the resource refresh below run whether or
    // not it is present.
    if (const CElementChunk* pModules = Config.FindKey("modules"))
    {
        pContext->Log("Loading modules...");
        int iEntries = 0, iLoaded = 0, iFailed = 0;
        ForEachEntry(pModules, "module",
                     [&](const CElementChunk& Entry)
                     {
                         ++iEntries;
                         const char* szSource = Entry.Attribute("src");
                         if (szSource == nullptr)
                         {
                             pContext->LogError("Error loading module: attribute src not defined!");
                             ++iFailed;
                         }
                         else if (Host.LoadModule(szSource))
                         {
                             pContext->Log("Loaded module %s", szSource);
                             ++iLoaded;
                         }
                         else
                         {
                             pContext->LogError("Error loading module %s!", szSource);
                             ++iFailed;
                         }
                     });
        // The summary is logged as info when nothing failed and as a warning otherwise. The number
        // of entries always equals loaded plus failed.
        pContext->LogMessage(iFailed == 0 ? LOGTYPE_INFO : LOGTYPE_WARN, "%i/%i Modules loaded, %i failed", iLoaded,
                             iEntries, iFailed);
    }

    // Classes are defined only after all modules have been tried.
    if (!Host.DefineScriptClasses())
    {
        pContext->LogError("Unable to define all classes");
        return false;
    }
    Host.RefreshResources();
    return true;
}

void CServerSettings::ParseResources(const CServerConfiguration& Config, CConfigurationHost& Host)
{
    // The list is cleared first, so parsing again does not append to an older list.
    m_ResourcesToStart.clear();
    ForEachEntry(Config.FindKey("resources"), "resource",
                 [&](const CElementChunk& Entry)
                 {
                     const char* szName = Entry.Attribute("src");
                     // An entry without src is skipped without a message.
                     if (szName == nullptr)
                         return;
                     bool bPrivileged;
                     const char* szPrivileged = Entry.Attribute("privileged");
                     // The privileged flag is applied only when the attribute parses as a boolean.
                     // The resource is still listed when it does not.
                     if (szPrivileged && CServerConfiguration::ParseBoolean(szPrivileged, bPrivileged))
                         Host.SetResourcePrivileged(szName, bPrivileged);
                     m_ResourcesToStart.emplace_back(szName);
                 });
}

void CServerSettings::ParseCVarsAndRules(const CServerConfiguration& Config, CVarSystem& CVars, CServerRules& Rules)
{
    Context* pContext = GetContext();
    ForEachKey(Config, "cvar",
               [&](const CElementChunk& Key)
               {
                   const char* szName = Key.Attribute("name");
                   const char* szValue = Key.Attribute("value");
                   // A key missing its name or its value is logged and skipped, and the later keys
                   // are still read.
                   if (szName == nullptr)
                       pContext->LogError("CVar in config without name attribute!");
                   else if (szValue == nullptr)
                       pContext->LogError("CVar %s in config without value attribute!", szName);
                   else
                   {
                       CVars.Set(szName, szValue);
                       // The value is set before the lookup, so Find sees the cvar and marks it
                       // read-only.
                       CVars.Find(szName)->m_bReadOnly = true;
                   }
               });
    ForEachKey(Config, "rule",
               [&](const CElementChunk& Key)
               {
                   const char* szName = Key.Attribute("name");
                   const char* szValue = Key.Attribute("value");
                   if (szName == nullptr)
                       pContext->LogError("Rule in config without name attribute!");
                   else if (szValue == nullptr)
                       pContext->LogError("Rule %s in config without value attribute!", szName);
                   else
                       Rules.Set(szName, szValue);
               });
}

bool CServerSettings::ParseWorldKeys(const CServerConfiguration& Config, CConfigurationHost& Host)
{
    // The game name defaults to "gta:iii". The accepted games are reset to exactly one entry, the
    // id of this game.
    m_strGameName = Config.GetTextValue("game", "gta:iii");
    m_iGameId = Host.GetGameId(m_strGameName);
    m_AcceptedGames.assign(1, m_iGameId);

    m_fStreamInDistance = Config.GetFloatValue("streamindistance", 100.0f);
    m_fStreamOutDistance = Config.GetFloatValue("streamoutdistance", 200.0f);
    // Taken as 16 bits before the range check, as the interval is stored.
    m_usStreamInterval = static_cast<uint16_t>(Config.GetIntegerValue("streaminterval", 1000));
    // For example, 400 is rejected and stops the parse, while 1000 (the default) passes.
    if (m_usStreamInterval < 500 || m_usStreamInterval > 5000)
    {
        GetContext()->LogError(
            "The streaminterval must be greater than or equal to 500 and less than or equal to 5000!");
        return false;
    }
    return true;
}

void CServerSettings::ApplyCommandLine(const CommandLineOptions& Options)
{
    // Each option overrides the file's value only when it was given on the command line. The ports
    // are cast to 16 bits.
    if (Options.m_Port.m_bGiven)
        m_usPort = static_cast<uint16_t>(Options.m_Port.m_Value);
    if (Options.m_HttpPort.m_bGiven)
        m_usHTTPPort = static_cast<uint16_t>(Options.m_HttpPort.m_Value);
    if (Options.m_RConPort.m_bGiven)
        m_usRConPort = static_cast<uint16_t>(Options.m_RConPort.m_Value);
    if (Options.m_MaxPlayers.m_bGiven)
    {
        // The file's limit of 127 does not apply here, but the client table's size does.
        int32_t iLimit = std::clamp(Options.m_MaxPlayers.m_Value, MIN_PLAYER_LIMIT, MAX_PLAYER_LIMIT);
        // The warning is logged only when clamping changed the value.
        if (iLimit != Options.m_MaxPlayers.m_Value)
            GetContext()->LogWarn("The max players override %d is out of range, using %d", Options.m_MaxPlayers.m_Value,
                                  iLimit);
        m_iMaxPlayers = iLimit;
    }
    if (Options.m_BindIP.m_bGiven)
        m_strBindIP = Options.m_BindIP.m_Value.substr(0, CServerConfiguration::TEXT_FIELD_LENGTH);
    if (Options.m_Multithreaded.m_bGiven)
        m_bMultithreaded = Options.m_Multithreaded.m_Value;
}

} // namespace Lumen3D
