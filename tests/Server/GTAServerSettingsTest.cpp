/*
 * The game server's keys: defaults that depend on the game, and the anticheat
 * list with the MD5 digests of real files read through the file system.
 */
#include "Server/GTAServerSettings.h"

#include "Engine/Data/ElementChunk.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Files/MountedPath.h"
#include "Engine/Hashes/MD5Hash.h"
#include "Engine/Streams/MemoryStream.h"
#include "Server/ServerConfiguration.h"
#include "Support/LogCapture.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// Each test gets an empty temporary directory mounted into its own file system, so a src of
// /abc.dat read by the settings is the file WriteFile put there.
class GTAServerSettingsTest : public ::testing::Test
{
protected:
    GTAServerSettingsTest() { m_FileSystem.Mount(std::make_unique<CMountedPath>(m_Directory.Path().string())); }

    // Loads the XML, resets the settings to a default-constructed object so nothing from an
    // earlier Parse carries over, then parses for the given game. Returns false when the XML does
    // not load or the settings reject it.
    bool Parse(const std::string& strXML, int32_t iGameId)
    {
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(strXML.data(), strXML.size()));
        // The loaded tree stays in the fixture and is replaced by each call, and the configuration
        // is built over its raw pointer.
        m_pRoot = CElementChunk::Load(pStream.Get());
        EXPECT_NE(m_pRoot, nullptr);
        m_Settings = CGTAServerSettings();
        return m_pRoot && m_Settings.Parse(CServerConfiguration(m_pRoot.get()), iGameId, &m_FileSystem);
    }

    // Declared first, so it is constructed before, and destroyed after, the directory, file system
    // and settings.
    CLogCapture m_Log;
    CTempDirectory m_Directory;
    CFileSystem m_FileSystem;
    std::unique_ptr<CElementChunk> m_pRoot;
    CGTAServerSettings m_Settings;
};

TEST_F(GTAServerSettingsTest, DefaultsDependOnTheGame)
{
    // Game 1 with an empty config shows the defaults. Game 5 then turns native multiplayer on and
    // raises the minute duration to 2.
    ASSERT_TRUE(Parse("<config/>", 1));
    EXPECT_FALSE(m_Settings.m_bSyncLocalEntities);
    EXPECT_TRUE(m_Settings.m_AnticheatFiles.empty());
    EXPECT_FLOAT_EQ(m_Settings.m_fPickupStreamInDistance, 50.0f);
    EXPECT_FLOAT_EQ(m_Settings.m_fPickupStreamOutDistance, 100.0f);
    EXPECT_TRUE(m_Settings.m_bTimeSync);
    EXPECT_TRUE(m_Settings.m_bWeatherSync);
    EXPECT_FALSE(m_Settings.m_bIVNativeMultiplayer);
    EXPECT_EQ(m_Settings.m_iIVGameMode, 8);
    EXPECT_EQ(m_Settings.m_iIVEpisode, -1);
    EXPECT_FLOAT_EQ(m_Settings.m_fMinuteDuration, 1.0f);

    ASSERT_TRUE(Parse("<config/>", 5));
    EXPECT_TRUE(m_Settings.m_bIVNativeMultiplayer);
    EXPECT_FLOAT_EQ(m_Settings.m_fMinuteDuration, 2.0f);
}

TEST_F(GTAServerSettingsTest, GameKeysAreRead)
{
    const char* szXML = "<config><SyncLocalEntities>true</SyncLocalEntities>"
                        "<pickupstreamindistance>25.5</pickupstreamindistance>"
                        "<pickupstreamoutdistance>75</pickupstreamoutdistance><timesync>0</timesync>"
                        "<weathersync>false</weathersync><iv_nativemultiplayer>true</iv_nativemultiplayer>"
                        "<iv_gamemode>3</iv_gamemode><iv_episode>2</iv_episode>"
                        "<minuteduration>0.5</minuteduration></config>";
    ASSERT_TRUE(Parse(szXML, 3));
    EXPECT_TRUE(m_Settings.m_bSyncLocalEntities);
    EXPECT_FLOAT_EQ(m_Settings.m_fPickupStreamInDistance, 25.5f);
    EXPECT_FLOAT_EQ(m_Settings.m_fPickupStreamOutDistance, 75.0f);
    EXPECT_FALSE(m_Settings.m_bTimeSync);
    EXPECT_FALSE(m_Settings.m_bWeatherSync);
    EXPECT_FALSE(m_Settings.m_bIVNativeMultiplayer); // forced off for games other than 5
    EXPECT_EQ(m_Settings.m_iIVGameMode, 3);
    EXPECT_EQ(m_Settings.m_iIVEpisode, 2);
    EXPECT_FLOAT_EQ(m_Settings.m_fMinuteDuration, 0.5f);

    // For game 5 the key is honoured, so an explicit false turns off what that game's default
    // turns on.
    ASSERT_TRUE(Parse("<config><iv_nativemultiplayer>false</iv_nativemultiplayer></config>", 5));
    EXPECT_FALSE(m_Settings.m_bIVNativeMultiplayer);
}

TEST_F(GTAServerSettingsTest, AnticheatFilesCarryTheDigestOfTheServersCopy)
{
    m_Directory.WriteFile("abc.dat", "abc");
    std::string strLarge;
    // 3000 bytes of i * 7 truncated to char: two full 1024-byte blocks and 952 more.
    for (int i = 0; i < 3000; ++i)
        strLarge += static_cast<char>(i * 7);
    m_Directory.WriteFile("large.dat", strLarge);

    // Of the three children, the list ends up with the file and other entries in document order,
    // and the note entry is left out.
    ASSERT_TRUE(Parse("<config><anticheat><note path=\"ignored\" src=\"/abc.dat\"/>"
                      "<file path=\"data/abc.dat\" src=\"/abc.dat\"/><other path=\"models/large.dat\" "
                      "src=\"/large.dat\"/></anticheat></config>",
                      1));
    ASSERT_EQ(m_Settings.m_AnticheatFiles.size(), 2u);
    const CAnticheatFile& Abc = m_Settings.m_AnticheatFiles[0];
    EXPECT_EQ(Abc.m_strGamePath, "data/abc.dat");
    EXPECT_EQ(Abc.m_strSourcePath, "/abc.dat");
    // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72, read as four little-endian words.
    EXPECT_EQ(Abc.m_auiDigest[0], 0x98500190u);
    // Word 1 is digest bytes 3c d2 4f b0 read low byte first, which gives 0xb04fd23c. Words 2 and
    // 3 follow the same way.
    EXPECT_EQ(Abc.m_auiDigest[1], 0xb04fd23cu);
    EXPECT_EQ(Abc.m_auiDigest[2], 0x7d3f96d6u);
    EXPECT_EQ(Abc.m_auiDigest[3], 0x727fe128u);

    // A file of several 1024-byte blocks.
    CMD5Hash::tDigest Expected = CMD5Hash::Digest(strLarge.data(), strLarge.size());
    uint32_t auiExpected[4];
    // The 16 digest bytes are copied into four words in host byte order, the same reading the
    // abc.dat words above show, so the large file's words compare directly.
    memcpy(auiExpected, Expected.data(), sizeof(auiExpected));
    const CAnticheatFile& Large = m_Settings.m_AnticheatFiles[1];
    EXPECT_EQ(Large.m_strGamePath, "models/large.dat");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Large.m_auiDigest[i], auiExpected[i]);
    // Each added file writes this line with its src and game path.
    EXPECT_TRUE(m_Log.Contains("Adding anticheat file /abc.dat. Game path: data/abc.dat"));
}

TEST_F(GTAServerSettingsTest, EveryAnticheatMessage)
{
    // Each malformed entry must add no file and log one message at its own level.
    struct
    {
        const char* m_szEntry;
        const char* m_szMessage;
        eLogType m_eLevel;
    } Cases[] = {
        {"<file src=\"/a.dat\"/>", "Anticheat file in config without path attribute!", LOGTYPE_ERROR},
        {"<file path=\"data/a.dat\"/>", "Anticheat file data/a.dat in config without src attribute!", LOGTYPE_ERROR},
        {"<file path=\"data/a.dat\" src=\"\"/>", "An anticheat file path is blank.", LOGTYPE_WARN},
        {"<file path=\"data/a.dat\" src=\"/missing.dat\"/>", "Failed to read anticheat file /missing.dat.",
         LOGTYPE_WARN},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szEntry);
        // A capture scoped to the case, so Contains sees only this parse's messages.
        CLogCapture Log;
        ASSERT_TRUE(Parse(std::string("<config><anticheat>") + Case.m_szEntry + "</anticheat></config>", 1));
        EXPECT_TRUE(m_Settings.m_AnticheatFiles.empty());
        // The expected text is the level's tag, the message and CRLF, so the message must end its
        // line.
        EXPECT_TRUE(Log.Contains(std::string(GetLogTypeTag(Case.m_eLevel)) + Case.m_szMessage + "\r\n"))
            << Log.GetText();
    }
}

} // namespace

// Accepted values lie above 0 and up to 3600 seconds. Zero, negatives, words, nan, inf and 3601
// fail the whole Parse with one error.
TEST_F(GTAServerSettingsTest, FileCheckTimeLimitHasADefaultAndRejectsNoLimitAtAll)
{
    ASSERT_TRUE(Parse("<config/>", 1));
    // With no key, the limit is 30 seconds.
    EXPECT_FLOAT_EQ(m_Settings.m_fFileCheckTimeout, 30.0f);

    struct
    {
        const char* m_szValue;
        bool m_bAccepted;
        float m_fSeconds;
    } Cases[] = {
        {"0.25", true, 0.25f},  {"3600", true, 3600.0f}, {"0", false, 0.0f},    {"-5", false, 0.0f},
        {"never", false, 0.0f}, {"nan", false, 0.0f},    {"3601", false, 0.0f}, {"inf", false, 0.0f},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szValue);
        CLogCapture Log;
        bool bAccepted =
            Parse(std::string("<config><filechecktimeout>") + Case.m_szValue + "</filechecktimeout></config>", 1);
        EXPECT_EQ(bAccepted, Case.m_bAccepted);
        // A rejected value is checked only through the log, not through the field.
        if (Case.m_bAccepted)
            EXPECT_FLOAT_EQ(m_Settings.m_fFileCheckTimeout, Case.m_fSeconds);
        else
            EXPECT_TRUE(
                Log.Contains("[ERROR]   The filechecktimeout must be greater than 0 and at most 3600 seconds!"));
    }
}

// A bad minuteduration does not fail Parse. It warns and keeps the game's default, as the 0 row
// keeps 1 for game 1 and the -2 row keeps 2 for game 5.
TEST_F(GTAServerSettingsTest, AMinuteDurationClientsCannotUseKeepsTheGamesOwn)
{
    struct
    {
        const char* m_szValue;
        int32_t m_iGame;
        float m_fSeconds;
        bool m_bWarned;
    } Cases[] = {
        {"0.5", 1, 0.5f, false}, {"60", 5, 60.0f, false}, {"0", 1, 1.0f, true},   {"-2", 5, 2.0f, true},
        {"nan", 1, 1.0f, true},  {"inf", 1, 1.0f, true},  {"1e9", 1, 1.0f, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szValue);
        CLogCapture Log;
        // The game id decides which default a rejected value falls back to.
        ASSERT_TRUE(Parse(std::string("<config><minuteduration>") + Case.m_szValue + "</minuteduration></config>",
                          Case.m_iGame));
        EXPECT_FLOAT_EQ(m_Settings.m_fMinuteDuration, Case.m_fSeconds);
        // The warning appears exactly for the rows whose value was replaced.
        EXPECT_EQ(Log.Contains("[WARN]    The minuteduration must be from 0.001 to 2147483.647 seconds"),
                  Case.m_bWarned);
    }
}
