/*
 * "server.xml": every key's type rules, defaults and limits, every message of
 * the parse, the first-occurrence and letter-case rules, passwords kept only
 * as bcrypt hashes, and the command-line overrides on top.
 */
#include "Server/ServerSettings.h"

#include "Engine/Core/CVarSystem.h"
#include "Engine/Core/ServerRules.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Streams/StandardStream.h"
#include "Server/CommandLine.h"
#include "Server/ServerConfiguration.h"
#include "Support/FailingRandom.h"
#include "Support/LogCapture.h"
#include "Support/TempDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// Records what the parse asks of the server.
class CTestHost : public CConfigurationHost
{
public:
    // Records each module source in call order and answers with m_bModulesLoad, so one flag makes
    // every load in a test succeed or fail.
    bool LoadModule(const char* szSource) override
    {
        m_Modules.emplace_back(szSource);
        return m_bModulesLoad;
    }
    // Returning m_bClassesDefine lets one case make class definition fail, which the parse reports
    // as "Unable to define all classes" and rejects.
    bool DefineScriptClasses() override { return m_bClassesDefine; }
    // Counted so tests can check that an accepted parse refreshes resources exactly once, with or
    // without a resources key.
    void RefreshResources() override { ++m_iRefreshes; }
    // Keeps each name with its flag in call order, so tests see which resource entries reached the
    // host and which were left out.
    void SetResourcePrivileged(const char* szName, bool bPrivileged) override
    {
        m_Privileged.emplace_back(szName, bPrivileged);
    }

    // By default module loads fail and class definition succeeds; a test that wants loaded modules
    // sets m_bModulesLoad first.
    bool m_bModulesLoad = false;
    bool m_bClassesDefine = true;
    int m_iRefreshes = 0;
    std::vector<std::string> m_Modules;
    std::vector<std::pair<std::string, bool>> m_Privileged;
};

// Every Parse call in one test reuses the same directory, settings, cvars, rules, host and log
// capture, so the objects carry over from one call to the next.
class ServerSettingsTest : public ::testing::Test
{
protected:
    // Writes the file, loads it as the server does and parses it.
    bool Parse(const std::string& strXML)
    {
        // Each call overwrites server.xml in the same temporary directory, so only the latest text
        // is ever parsed.
        std::string strPath = m_Directory.WriteFile("server.xml", strXML);
        Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "rb"));
        m_pRoot = CElementChunk::Load(pStream.Get());
        // EXPECT rather than ASSERT because the helper returns a value; a load failure reports the
        // XML text and makes Parse return false.
        EXPECT_NE(m_pRoot, nullptr) << strXML;
        if (!m_pRoot)
            return false;
        // m_pRoot holds the element tree until the next Parse replaces it, so the tree outlives
        // the call that reads it.
        return m_Settings.Parse(CServerConfiguration(m_pRoot.get()), m_CVars, m_Rules, m_Host);
    }

    // Only the children matter to the parse: a root named "settings" works as well as "config".
    static std::string Config(const std::string& strKeys) { return "<config>" + strKeys + "</config>"; }

    // Declared first, so it is constructed before the other members and destroyed after them.
    CLogCapture m_Log;
    CTempDirectory m_Directory;
    std::unique_ptr<CElementChunk> m_pRoot;
    CServerSettings m_Settings;
    CVarSystem m_CVars;
    CServerRules m_Rules;
    CTestHost m_Host;
};

TEST_F(ServerSettingsTest, AnEmptyConfigurationTakesEveryDefault)
{
    // An empty root passes every range and clash check, so the parse is accepted with nothing but
    // defaults.
    ASSERT_TRUE(Parse("<config/>"));
    const CServerSettings& S = m_Settings;
    EXPECT_EQ(S.m_strLogPath, "");
    EXPECT_EQ(S.m_strLogTimestamp, "%d/%m/%Y - %X");
    EXPECT_EQ(S.m_strBindIP, "");
    EXPECT_EQ(S.m_strServerName, "");
    EXPECT_EQ(S.m_strGameMode, "");
    EXPECT_EQ(S.m_strServerListingHost, DEFAULT_SERVER_LISTING_HOST);
    EXPECT_FALSE(S.m_bServerBrowser);
    EXPECT_EQ(S.m_iMaxPlayers, 32);
    EXPECT_TRUE(S.m_bServerQuery);
    // The game and HTTP ports both default to 22000, so turning rcon on with rconport 22000
    // clashes with the default httpport.
    EXPECT_EQ(S.m_usPort, 22000);
    EXPECT_EQ(S.m_usHTTPPort, 22000);
    EXPECT_EQ(S.m_strHTTPURL, "");
    EXPECT_EQ(S.m_usRConPort, 23000);
    EXPECT_TRUE(S.m_bHTTPServer);
    EXPECT_FALSE(S.m_bRCon);
    EXPECT_FALSE(S.m_RConPassword.IsSet());
    EXPECT_EQ(S.m_usSyncInterval, 30);
    EXPECT_EQ(S.m_eSyncMethod, SYNC_METHOD_INTERVAL);
    EXPECT_EQ(S.m_eSyncPacketPriority, PACKET_PRIORITY_LOW);
    EXPECT_EQ(S.m_uiSyncPacketFlags, 0u);
    EXPECT_FALSE(S.m_bDuplicateNames);
    EXPECT_TRUE(S.m_bMultithreaded);
    // Only the first of the four version parts is non-zero by default.
    EXPECT_EQ(std::vector<int32_t>(S.m_aiMinClientVersion, S.m_aiMinClientVersion + 4),
              (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_FALSE(S.m_Password.IsSet());
    EXPECT_TRUE(S.m_ResourcesToStart.empty());
    EXPECT_EQ(S.m_strGameName, "gta:iii");
    EXPECT_EQ(S.m_iGameId, 1);
    EXPECT_EQ(S.m_AcceptedGames, std::vector<int32_t>{1});
    EXPECT_FLOAT_EQ(S.m_fStreamInDistance, 100.0f);
    EXPECT_FLOAT_EQ(S.m_fStreamOutDistance, 200.0f);
    EXPECT_EQ(S.m_usStreamInterval, 1000);
    EXPECT_EQ(m_Host.m_iRefreshes, 1);
    EXPECT_FALSE(m_Log.Contains("Loading modules...")); // only a modules key loads modules
}

TEST_F(ServerSettingsTest, EveryKeyIsReadWithItsType)
{
    // 100 characters is long enough to show that the server name is cut to its first 63.
    std::string strLongName(100, 'n');
    // A URL well over 63 characters shows that httpurl is not cut the way the name is.
    std::string strLongURL = "http://downloads.example.org/" + std::string(80, 'u');
    ASSERT_TRUE(Parse(Config("<bindip>127.0.0.1</bindip><servername>" + strLongName +
                             "</servername><gamemode>Race</gamemode>"
                             "<serverlistingurl>list.example.org</serverlistingurl><serverbrowser>1</serverbrowser>"
                             "<maxplayers>127</maxplayers><serverquery>false</serverquery><port>65537</port>"
                             "<httpport>8080</httpport><httpurl>" +
                             strLongURL +
                             "</httpurl><rconport>9000</rconport><httpserver>0</httpserver>"
                             "<syncinterval>50</syncinterval><syncmethod>none</syncmethod>"
                             "<syncpacketpriority>Medium</syncpacketpriority><syncpacketreliable>true"
                             "</syncpacketreliable><syncpacketunsequenced>true</syncpacketunsequenced>"
                             "<duplicatenames>true</duplicatenames><multithreaded>false</multithreaded>"
                             "<minclientversion>1.2</minclientversion><game>GTA:VC</game>"
                             "<streamindistance>150.5</streamindistance><streamoutdistance>300</streamoutdistance>"
                             "<streaminterval>66036</streaminterval>")));
    const CServerSettings& S = m_Settings;
    EXPECT_EQ(S.m_strBindIP, "127.0.0.1");
    EXPECT_EQ(S.m_strServerName, strLongName.substr(0, 63));
    EXPECT_EQ(S.m_strGameMode, "Race");
    EXPECT_EQ(S.m_strServerListingHost, "list.example.org");
    EXPECT_TRUE(S.m_bServerBrowser);
    EXPECT_EQ(S.m_iMaxPlayers, 127);
    EXPECT_FALSE(S.m_bServerQuery);
    // 65537 is 65536 + 1, so only 1 fits in the 16-bit port.
    EXPECT_EQ(S.m_usPort, 1); // 16 bits of 65537
    EXPECT_EQ(S.m_usHTTPPort, 8080);
    EXPECT_EQ(S.m_strHTTPURL, strLongURL); // kept whole
    EXPECT_EQ(S.m_usRConPort, 9000);
    EXPECT_FALSE(S.m_bHTTPServer);
    EXPECT_EQ(S.m_usSyncInterval, 50);
    EXPECT_EQ(S.m_eSyncMethod, SYNC_METHOD_NONE);
    EXPECT_EQ(S.m_eSyncPacketPriority, PACKET_PRIORITY_MEDIUM);
    // Each boolean set to true adds its flag, and the two flags are combined with a bitwise OR.
    EXPECT_EQ(S.m_uiSyncPacketFlags, static_cast<uint32_t>(PACKET_FLAG_RELIABLE | PACKET_FLAG_UNSEQUENCED));
    EXPECT_TRUE(S.m_bDuplicateNames);
    EXPECT_FALSE(S.m_bMultithreaded);
    EXPECT_EQ(std::vector<int32_t>(S.m_aiMinClientVersion, S.m_aiMinClientVersion + 4),
              (std::vector<int32_t>{1, 2, 0, 0}));
    EXPECT_EQ(S.m_strGameName, "GTA:VC");
    // The game name sets both the id and the accepted list, which then holds only that id.
    EXPECT_EQ(S.m_iGameId, 2);
    EXPECT_EQ(S.m_AcceptedGames, std::vector<int32_t>{2});
    EXPECT_FLOAT_EQ(S.m_fStreamInDistance, 150.5f);
    EXPECT_FLOAT_EQ(S.m_fStreamOutDistance, 300.0f);
    // 66036 - 65536 = 500, exactly the lower bound, so the cut value passes the 500 to 5000 check.
    EXPECT_EQ(S.m_usStreamInterval, 500); // 66036 in 16 bits passes the range check
}

// Every message of the parse: the rejections end it (and leave the later keys unread), the rest are logged.
TEST_F(ServerSettingsTest, EveryConfigurationMessage)
{
    // One case per message with its log level and whether Parse accepts; only the class-definition
    // case turns m_bClassesDefine off. A non-numeric maxplayers reads like 0, and -1 fails the
    // upper bound.
    struct
    {
        std::string m_strKeys;
        const char* m_szMessage;
        eLogType m_eLevel;
        bool m_bAccepted;
        bool m_bClassesDefine = true;
    } Cases[] = {
        {"<maxplayers>0</maxplayers>", "The max players should at least be 1!", LOGTYPE_ERROR, false},
        {"<maxplayers>lots</maxplayers>", "The max players should at least be 1!", LOGTYPE_ERROR, false},
        {"<maxplayers>128</maxplayers>", "The max players should not be set to anything more than 127!", LOGTYPE_ERROR,
         false},
        {"<maxplayers>-1</maxplayers>", "The max players should not be set to anything more than 127!", LOGTYPE_ERROR,
         false},
        {"<rcon>true</rcon><rconport>22000</rconport>", "The rconport and httpport cannot match!", LOGTYPE_ERROR,
         false},
        {"", "Unable to define all classes", LOGTYPE_ERROR, false, false},
        {"<streaminterval>499</streaminterval>",
         "The streaminterval must be greater than or equal to 500 and less than or equal to 5000!", LOGTYPE_ERROR,
         false},
        {"<streaminterval>5001</streaminterval>",
         "The streaminterval must be greater than or equal to 500 and less than or equal to 5000!", LOGTYPE_ERROR,
         false},
        {"<syncmethod>fast</syncmethod>", "Invalid syncmethod specified, using interval!", LOGTYPE_ERROR, true},
        {"<syncpacketpriority>urgent</syncpacketpriority>", "Invalid syncpriority specified, using low!", LOGTYPE_ERROR,
         true},
        {"<modules><module src=\"sqlite\"/></modules>", "Error loading module sqlite!", LOGTYPE_ERROR, true},
        {"<modules><module/></modules>", "Error loading module: attribute src not defined!", LOGTYPE_ERROR, true},
        {"<modules><module src=\"a\"/></modules>", "0/1 Modules loaded, 1 failed", LOGTYPE_WARN, true},
        {"<modules></modules>", "0/0 Modules loaded, 0 failed", LOGTYPE_INFO, true},
        {"<cvar value=\"1\"/>", "CVar in config without name attribute!", LOGTYPE_ERROR, true},
        {"<cvar name=\"trainers\"/>", "CVar trainers in config without value attribute!", LOGTYPE_ERROR, true},
        {"<rule value=\"1\"/>", "Rule in config without name attribute!", LOGTYPE_ERROR, true},
        {"<rule name=\"Mode\"/>", "Rule Mode in config without value attribute!", LOGTYPE_ERROR, true},
    };
    // Each case builds its own log, settings, cvars, rules and host, so no message or rule from
    // one case can satisfy another.
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_strKeys);
        CLogCapture Log;
        CServerSettings Settings;
        CVarSystem CVars;
        CServerRules Rules;
        CTestHost Host;
        Host.m_bClassesDefine = Case.m_bClassesDefine;
        // A "Last" rule placed after the case's keys shows whether the parse got as far as reading
        // rules.
        std::string strPath =
            m_Directory.WriteFile("server.xml", Config(Case.m_strKeys + "<rule name=\"Last\" value=\"1\"/>"));
        Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "rb"));
        std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pStream.Get());
        ASSERT_NE(pRoot, nullptr);

        EXPECT_EQ(Settings.Parse(CServerConfiguration(pRoot.get()), CVars, Rules, Host), Case.m_bAccepted);
        // A logged line is the level tag, then the message, then CRLF. For example, an error for
        // maxplayers 0 must appear with the error tag.
        std::string strLine = std::string(GetLogTypeTag(Case.m_eLevel)) + Case.m_szMessage + "\r\n";
        EXPECT_TRUE(Log.Contains(strLine)) << Log.GetText();
        // A rejection before the rules leaves them unread; the stream interval comes after them.
        bool bRulesRead = Case.m_bAccepted || std::string(Case.m_szMessage).find("streaminterval") != std::string::npos;
        // For example, maxplayers 0 is rejected before the rules, so "Last" is missing.
        // streaminterval 499 is rejected after them, so "Last" is present.
        EXPECT_EQ(Rules.Find("Last") != nullptr, bRulesRead);
    }
}

TEST_F(ServerSettingsTest, FirstOccurrenceCountsAndKeyNamesIgnoreCase)
{
    // Key names match in any letter case, and only the first occurrence is used. This holds when
    // that first key is empty (httpport) and when a later one would be rejected (maxplayers 0).
    ASSERT_TRUE(Parse("<settings><PORT>1234</PORT><port>4321</port><ServerName>First</ServerName>"
                      "<servername>Second</servername><maxplayers>5</maxplayers><maxplayers>0</maxplayers>"
                      "<httpport></httpport><httpport>1</httpport><SyncMethod>REPLAY</SyncMethod></settings>"));
    EXPECT_EQ(m_Settings.m_usPort, 1234);
    EXPECT_EQ(m_Settings.m_strServerName, "First");
    EXPECT_EQ(m_Settings.m_iMaxPlayers, 5);    // the later 0 is never seen
    EXPECT_EQ(m_Settings.m_usHTTPPort, 22000); // the first key has no text: default
    EXPECT_EQ(m_Settings.m_eSyncMethod, SYNC_METHOD_REPLAY);
}

// One address may not take the whole peer table, but players behind one shared address need room.
TEST_F(ServerSettingsTest, ConnectionsPerAddressTakeOnlyValuesThatLeaveTheTableToOthers)
{
    const std::string strWarning =
        std::string(GetLogTypeTag(LOGTYPE_WARN)) + "The maxconnectionsperaddress should be 1 to 4095, using 64\r\n";
    // A null value means the key is left out, which gives 64 without a warning.
    const struct
    {
        const char* m_szValue;
        uint32_t m_uiExpected;
        bool m_bWarned;
    } Cases[] = {
        {nullptr, 64, false}, {"1", 1, false},  {"4095", 4095, false}, {"0", 64, true},
        {"4096", 64, true},   {"-3", 64, true}, {"many", 64, true},
    };
    // Values from 1 to 4095 are kept. 0, 4096, -3 and "many" fall back to 64 with the warning, and
    // the parse is still accepted.
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szValue ? Case.m_szValue : "no key");
        CLogCapture Log;
        std::string strKey =
            Case.m_szValue ? std::string("<maxconnectionsperaddress>") + Case.m_szValue + "</maxconnectionsperaddress>"
                           : "";
        // The fixture's settings are reused across cases, and each value is checked straight after
        // its own parse.
        ASSERT_TRUE(Parse(Config(strKey)));
        EXPECT_EQ(m_Settings.m_uiConnectionsPerAddress, Case.m_uiExpected);
        EXPECT_EQ(Log.Contains(strWarning), Case.m_bWarned) << Log.GetText();
    }
}

TEST_F(ServerSettingsTest, GamePortZeroIsKeptForTheSystemToChooseAPort)
{
    // Port 0 binds whatever port is free; tests start servers side by side this way.
    ASSERT_TRUE(Parse(Config("<port>0</port>")));
    EXPECT_EQ(m_Settings.m_usPort, 0);

    // The file's 1234 is replaced by an override of 0, so zero is kept from the command line as
    // well as from the file.
    ASSERT_TRUE(Parse(Config("<port>1234</port>")));
    const char* argv[] = {"server", "-port", "0"};
    m_Settings.ApplyCommandLine(ParseCommandLine(3, argv));
    EXPECT_EQ(m_Settings.m_usPort, 0);
}

// Only "true" and "1" set a key, and only "false" and "0" clear it. "TRUE", "yes" and empty text
// leave each key at its own default, while a leading space before "true" still counts as true.
TEST_F(ServerSettingsTest, BooleansAreExactlyTrueOneFalseOrZero)
{
    struct
    {
        const char* m_szText;
        bool m_bExpected; // serverbrowser defaults to false, serverquery to true
        bool m_bExpectedQuery;
    } Cases[] = {
        {"true", true, true},  {"1", true, true},    {"false", false, false}, {"0", false, false},
        {"TRUE", false, true}, {"yes", false, true}, {"", false, true},       {" true", true, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szText);
        std::string strText = Case.m_szText;
        // The same text goes to a key that defaults to false and to one that defaults to true, so
        // an ignored value shows as a different result in each.
        ASSERT_TRUE(
            Parse(Config("<serverbrowser>" + strText + "</serverbrowser><serverquery>" + strText + "</serverquery>")));
        EXPECT_EQ(m_Settings.m_bServerBrowser, Case.m_bExpected);
        EXPECT_EQ(m_Settings.m_bServerQuery, Case.m_bExpectedQuery);
    }
}

// Parts are read from left to right until one fails, and the unread parts keep their defaults.
// "1..2" keeps only 1, "x" keeps the default 1, "0.9.beta" keeps 0 and 9, and a fifth part is
// dropped.
TEST_F(ServerSettingsTest, MinimumClientVersionKeepsThePartsThatDoNotParse)
{
    struct
    {
        const char* m_szText;
        std::vector<int32_t> m_Expected;
    } Cases[] = {
        {"1.2", {1, 2, 0, 0}},  {"2.3.4.5", {2, 3, 4, 5}},   {"3", {3, 0, 0, 0}},        {"x", {1, 0, 0, 0}},
        {"1..2", {1, 0, 0, 0}}, {"4.5.6.7.8", {4, 5, 6, 7}}, {"0.9.beta", {0, 9, 0, 0}},
    };
    for (const auto& Case : Cases)
    {
        // Copying in default-constructed settings makes every case start at {1,0,0,0}, so an
        // earlier case's parts cannot carry over.
        CServerSettings Fresh;
        m_Settings = Fresh;
        ASSERT_TRUE(Parse(Config(std::string("<minclientversion>") + Case.m_szText + "</minclientversion>")));
        EXPECT_EQ(std::vector<int32_t>(m_Settings.m_aiMinClientVersion, m_Settings.m_aiMinClientVersion + 4),
                  Case.m_Expected)
            << Case.m_szText;
    }
}

TEST_F(ServerSettingsTest, PasswordsAreKeptOnlyAsBcryptHashesAndNeverLogged)
{
    ASSERT_TRUE(Parse(Config("<password>hunter2</password><rconpassword>rc0n-secret</rconpassword>")));
    ASSERT_TRUE(m_Settings.m_Password.IsSet());
    // The 'b' kind goes with a hash that starts with bcrypt's "$2a$10$" prefix. m_uiLength counts
    // the terminating null, so it equals strlen + 1.
    EXPECT_EQ(m_Settings.m_Password.m_cKind, 'b');
    EXPECT_EQ(std::string(m_Settings.m_Password.m_szHash).substr(0, 7), "$2a$10$");
    EXPECT_EQ(m_Settings.m_Password.m_uiLength, strlen(m_Settings.m_Password.m_szHash) + 1);
    EXPECT_TRUE(m_Settings.m_Password.Verify("hunter2"));
    EXPECT_FALSE(m_Settings.m_Password.Verify("hunter3"));
    EXPECT_FALSE(m_Settings.m_RConPassword.IsSet()); // read only with rcon on
    // Saved to compare with the hash that the next parse makes from the same password.
    std::string strFirstHash = m_Settings.m_Password.m_szHash;

    ASSERT_TRUE(Parse(Config("<rcon>true</rcon><rconport>9000</rconport><rconpassword>rc0n-secret</rconpassword>"
                             "<password>hunter2</password>")));
    ASSERT_TRUE(m_Settings.m_RConPassword.IsSet());
    EXPECT_TRUE(m_Settings.m_RConPassword.Verify("rc0n-secret"));
    EXPECT_NE(std::string(m_Settings.m_Password.m_szHash), strFirstHash); // a fresh salt every time
    EXPECT_TRUE(m_Settings.m_Password.Verify("hunter2"));

    // Empty values leave both passwords unset, even with rcon on.
    ASSERT_TRUE(Parse(Config("<rcon>1</rcon><rconport>9000</rconport><rconpassword></rconpassword>"
                             "<password></password>")));
    EXPECT_FALSE(m_Settings.m_RConPassword.IsSet());
    EXPECT_FALSE(m_Settings.m_Password.IsSet());

    // The capture spans all three parses, so neither plain password appears in any log line they
    // wrote.
    EXPECT_FALSE(m_Log.Contains("hunter2"));
    EXPECT_FALSE(m_Log.Contains("rc0n-secret"));
}

TEST_F(ServerSettingsTest, AConfiguredPasswordThatCannotBeSaltedStopsTheStart)
{
    // While Failing exists, salt generation fails, so any non-empty password cannot be hashed and
    // the parse is rejected.
    CFailingRandom Failing;
    EXPECT_FALSE(Parse(Config("<password>hunter2</password>"))) << "never open a server that was given a password";
    EXPECT_TRUE(m_Log.Contains("The password could not be hashed: No random salt could be made for the password"));
    // The rcon password takes the same path: a failed hash rejects the parse and logs its own
    // message.
    EXPECT_FALSE(Parse(Config("<rcon>1</rcon><rconport>9000</rconport><rconpassword>rc0n-secret</rconpassword>")));
    EXPECT_TRUE(m_Log.Contains("The rconpassword could not be hashed"));
    // An empty password needs no salt, so the parse is accepted even though salting still fails.
    EXPECT_TRUE(Parse(Config("<password></password>"))) << "no password needs no salt";
    EXPECT_FALSE(m_Log.Contains("hunter2"));
}

TEST_F(ServerSettingsTest, ModuleEntriesRunFromTheFirstModuleOnAndAreReportedInOrder)
{
    // Loads succeed here, so the summary counts two loaded and none failed.
    m_Host.m_bModulesLoad = true;
    ASSERT_TRUE(Parse(Config("<modules><comment src=\"skipped\"/><module src=\"first\"/><plugin src=\"second\"/>"
                             "</modules>")));
    // Entries before the first <module> are skipped ("comment"). After it, any element name is
    // loaded, as "plugin" shows.
    EXPECT_EQ(m_Host.m_Modules, (std::vector<std::string>{"first", "second"}));
    // The positions of these lines in the captured text prove their order: the loading banner,
    // each module, then the summary.
    size_t uiLoading = m_Log.Find("Loading modules...");
    size_t uiFirst = m_Log.Find("Loaded module first");
    size_t uiSecond = m_Log.Find("Loaded module second");
    size_t uiSummary = m_Log.Find(std::string(GetLogTypeTag(LOGTYPE_INFO)) + "2/2 Modules loaded, 0 failed");
    // A missing line gives npos, the largest size_t, so a missing earlier line fails one of the
    // ordering checks below.
    ASSERT_NE(uiSummary, std::string::npos);
    EXPECT_LT(uiLoading, uiFirst);
    EXPECT_LT(uiFirst, uiSecond);
    EXPECT_LT(uiSecond, uiSummary);
}

TEST_F(ServerSettingsTest, ResourcesAreListedInFileOrderWhetherKnownOrNot)
{
    // As with modules, entries before the first <resource> are skipped. An entry without src is
    // dropped, later element names count in any case, and names keep file order.
    ASSERT_TRUE(Parse(Config("<resources><note src=\"before\"/><resource src=\"race\" privileged=\"true\"/>"
                             "<resource/><Resource src=\"admin\" privileged=\"maybe\"/>"
                             "<other src=\"unknown\" privileged=\"0\"/></resources>")));
    EXPECT_EQ(m_Settings.m_ResourcesToStart, (std::vector<std::string>{"race", "admin", "unknown"}));
    // The host is told only of privileged values it reads as booleans ("true", "0"). "maybe"
    // reaches no SetResourcePrivileged call, although "admin" is still listed.
    EXPECT_EQ(m_Host.m_Privileged, (std::vector<std::pair<std::string, bool>>{{"race", true}, {"unknown", false}}));
    EXPECT_EQ(m_Host.m_iRefreshes, 1);
}

TEST_F(ServerSettingsTest, ConfiguredVariablesAreReadOnlyAndRulesFollowTheFile)
{
    // Values that exist before the parse show what the file replaces and what it leaves alone.
    m_Rules.Set("Version", "1.7.2"); // set at start-up before the file is read
    m_CVars.Set("scripted", "1");
    ASSERT_TRUE(Parse(Config("<cvar name=\"Trainers\" value=\"0\"/><rule name=\"Version\" value=\"custom\"/>"
                             "<CVAR name=\"trainers\" value=\"1\"/><rule name=\"version\" value=\"x\"/>"
                             "<Rule name=\"Mode\" value=\"race\"/>")));
    // The cvar name matches in any case. The second "trainers" entry updates the value to 1, but
    // the first spelling stays as the name.
    CCVar* pTrainers = m_CVars.Find("TRAINERS");
    ASSERT_NE(pTrainers, nullptr);
    EXPECT_EQ(pTrainers->m_strName, "Trainers");
    EXPECT_EQ(pTrainers->m_strValue, "1");
    EXPECT_TRUE(pTrainers->m_bReadOnly);
    // Only cvars set from the file become read only; "scripted", set beforehand, stays writable.
    EXPECT_FALSE(m_CVars.Find("scripted")->m_bReadOnly);

    // The file's "Version" replaces the start-up value in place at position 0. The rule names are
    // case-sensitive, so "version" is a separate third... second rule, and "Mode" follows as the
    // third.
    ASSERT_EQ(m_Rules.GetCount(), 3u);
    EXPECT_EQ(m_Rules.Get(0), CServerRules::tRule("Version", "custom"));
    EXPECT_EQ(m_Rules.Get(1), CServerRules::tRule("version", "x"));
    EXPECT_EQ(m_Rules.Get(2), CServerRules::tRule("Mode", "race"));
}

TEST_F(ServerSettingsTest, GameNamesAreLookedUpWithoutRegardToCase)
{
    struct
    {
        const char* m_szGame;
        int32_t m_iId;
    } Cases[] = {{"gta:iii", 1}, {"GTA:VC", 2}, {"gta:SA", 3}, {"gta:iv", 5}, {"Bully", 7}, {"mafia", -1}};
    for (const auto& Case : Cases)
    {
        ASSERT_TRUE(Parse(Config(std::string("<game>") + Case.m_szGame + "</game>")));
        EXPECT_EQ(m_Settings.m_strGameName, Case.m_szGame);
        EXPECT_EQ(m_Settings.m_iGameId, Case.m_iId) << Case.m_szGame;
        EXPECT_EQ(m_Settings.m_AcceptedGames, std::vector<int32_t>{Case.m_iId});
    }
}

TEST_F(ServerSettingsTest, LogPathOpensTheLogFileWithTheConfiguredTimestamp)
{
    // logpath names a directory, and the log file "ServerLog.log" is created inside it.
    std::string strLogDirectory = m_Directory.Path().string();
    ASSERT_TRUE(Parse(Config("<logpath>" + strLogDirectory + "</logpath><logtimestamp>STAMP</logtimestamp>")));
    // The line goes through the context's file log, which is detached before the file is read
    // back.
    GetContext()->Log("after the configuration");
    GetContext()->GetFileLog().Detach();

    std::ifstream File(m_Directory.Path() / "ServerLog.log", std::ios::binary);
    ASSERT_TRUE(File.good());
    std::stringstream Text;
    Text << File.rdbuf();
    EXPECT_NE(Text.str().find("Logging Started"), std::string::npos);
    // The configured stamp appears inside angle brackets, followed by the level tag and the
    // message.
    EXPECT_NE(Text.str().find("<STAMP> " + std::string(GetLogTypeTag(LOGTYPE_INFO)) + "after the configuration\r\n"),
              std::string::npos);
}

TEST_F(ServerSettingsTest, OverridesWinOverTheFileAndThePlayerLimitIsClamped)
{
    ASSERT_TRUE(Parse(Config("<port>1</port><httpport>2</httpport><rconport>3</rconport><maxplayers>10</maxplayers>"
                             "<bindip>10.0.0.1</bindip><multithreaded>true</multithreaded>")));
    std::string strLongAddress(80, '1');
    // Option names match in any case, as "-PORT" and "-RConPort" show.
    const char* argv[] = {"server",
                          "-PORT",
                          "30000",
                          "-httpport",
                          "23000",
                          "-RConPort",
                          "23000",
                          "-maxplayers",
                          "200",
                          "-bindip",
                          strLongAddress.c_str(),
                          "-multithreaded",
                          "-disablemultithreaded"};
    // std::size counts all 13 entries, the program name included.
    m_Settings.ApplyCommandLine(ParseCommandLine(static_cast<int>(std::size(argv)), argv));
    EXPECT_EQ(m_Settings.m_usPort, 30000);
    EXPECT_EQ(m_Settings.m_usHTTPPort, 23000); // equal ports pass: overrides skip the file's checks
    EXPECT_EQ(m_Settings.m_usRConPort, 23000);
    // The file rejects anything above 127, but the override allows up to 254.
    EXPECT_EQ(m_Settings.m_iMaxPlayers, 200); // above the file's 127, within the client table
    // An override bind address is cut to 63 characters, like the names read from the file.
    EXPECT_EQ(m_Settings.m_strBindIP, strLongAddress.substr(0, 63));
    // With both -multithreaded and -disablemultithreaded given, the result is off.
    EXPECT_FALSE(m_Settings.m_bMultithreaded);

    struct
    {
        const char* m_szValue;
        int32_t m_iExpected;
        bool m_bWarned;
    } Limits[] = {{"1", 1, false}, {"254", 254, false}, {"255", 254, true}, {"100000", 254, true},
                  {"0", 1, true},  {"-5", 1, true},     {"many", 1, true}};
    for (const auto& Limit : Limits)
    {
        CLogCapture Log;
        const char* argvLimit[] = {"server", "-maxplayers", Limit.m_szValue};
        // Each run applies only a maxplayers override on top of the earlier settings, so only the
        // limit changes between runs.
        m_Settings.ApplyCommandLine(ParseCommandLine(3, argvLimit));
        EXPECT_EQ(m_Settings.m_iMaxPlayers, Limit.m_iExpected) << Limit.m_szValue;
        EXPECT_EQ(Log.Contains("The max players override"), Limit.m_bWarned) << Limit.m_szValue;
    }

    // Options not given leave the values alone.
    const char* argvNone[] = {"server", "-unknown", "-port"};
    // An unknown option is ignored, and a trailing -port with no value leaves the port at 30000.
    m_Settings.ApplyCommandLine(ParseCommandLine(3, argvNone));
    EXPECT_EQ(m_Settings.m_usPort, 30000);
    EXPECT_FALSE(m_Settings.m_bMultithreaded);
}

} // namespace
