// The load bots and the minimal relay: the player sync part the bots write is
// laid out as the game's records are (the stamp in the opaque bytes a server
// forwards unread), and a few bots joined to the relay receive each other's
// sync with a latency they can measure, and the bots join the game server with
// the resource that spawns them.
#include "Client/PlayerSyncRecord.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Support/ServerProcess.h"
#include "Support/TempDirectory.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace Lumen3D;
using LumenTest::CServerProcess;
using LumenTest::CTempDirectory;

namespace
{

std::vector<uint8_t> Written(const tPlayerSync& Sync, uint8_t ucGame)
{
    CUnlimitedStream Out;
    EXPECT_TRUE(WritePlayerSync(&Out, Sync, ucGame));
    return std::vector<uint8_t>(Out.GetData(), Out.GetData() + Out.GetSize());
}

/// The key=value fields of the bots' TOTAL line.
std::map<std::string, std::string> TotalFields(const std::string& strOutput)
{
    std::map<std::string, std::string> Fields;
    size_t uiAt = strOutput.find("TOTAL ");
    if (uiAt == std::string::npos)
        return Fields;
    std::istringstream Line(strOutput.substr(uiAt + 6, strOutput.find('\n', uiAt) - uiAt - 6));
    for (std::string strField; Line >> strField;)
    {
        size_t uiEquals = strField.find('=');
        if (uiEquals != std::string::npos)
            Fields[strField.substr(0, uiEquals)] = strField.substr(uiEquals + 1);
    }
    return Fields;
}

} // namespace

TEST(LoadBots, ThePlayerSyncPartHasTheGamesLayoutAndCarriesTheStamp)
{
    tPlayerSync Sync;
    Sync.m_afPosition[0] = 1.5f;
    Sync.m_afPosition[1] = -2.0f;
    Sync.m_afPosition[2] = 20.0f;
    Sync.m_fHeading = 0.25f;
    Sync.m_uiBot = 7;
    Sync.m_uiSentMicroseconds = 0x0102030405060708ull;
    // The ped record is 71 bytes; the player block of the other games 57 more. The fourth game carries
    // its blob (here the 16-byte stamp) after the weapon instead of the ammunition and the player block.
    struct tCase
    {
        uint8_t m_ucGame;
        size_t m_uiSize;
        size_t m_uiStampAt;
    };
    for (const tCase& Case : {tCase{1, 128, 71 + 2}, tCase{3, 128, 71 + 2}, tCase{5, 85, 60 + 2}})
    {
        std::vector<uint8_t> Bytes = Written(Sync, Case.m_ucGame);
        ASSERT_EQ(Bytes.size(), Case.m_uiSize) << "game " << int(Case.m_ucGame);
        float afPosition[3];
        memcpy(afPosition, &Bytes[4], sizeof(afPosition));
        EXPECT_EQ(afPosition[1], -2.0f) << "the position follows the ped word";
        EXPECT_EQ(memcmp(&Bytes[Case.m_uiStampAt], "LBOT", 4), 0) << "game " << int(Case.m_ucGame);

        tPlayerSync Read;
        ASSERT_TRUE(ReadPlayerSync(Bytes.data(), Bytes.size(), Case.m_ucGame, Read));
        EXPECT_EQ(Read.m_uiBot, 7u);
        EXPECT_EQ(Read.m_uiSentMicroseconds, Sync.m_uiSentMicroseconds);
        EXPECT_EQ(Read.m_fHeading, 0.25f);
        EXPECT_FALSE(ReadPlayerSync(Bytes.data(), Bytes.size() - 1, Case.m_ucGame, Read)) << "cut short";
        Bytes[Case.m_uiStampAt] = 'X';
        EXPECT_FALSE(ReadPlayerSync(Bytes.data(), Bytes.size(), Case.m_ucGame, Read)) << "not our stamp";
    }
}

TEST(LoadBots, BotsOnTheMinimalRelayReceiveEachOthersSyncAndMeasureIt)
{
    CTempDirectory Dir;
    CServerProcess Relay(MINRELAY_BINARY, Dir.Path(), {"--port", "0"});
    ASSERT_TRUE(Relay.WaitFor("minrelay listening on port ")) << Relay.Output();
    ASSERT_TRUE(Relay.WaitFor("\n"));
    const std::string& strLine = Relay.Output();
    std::string strPort = strLine.substr(strLine.find("port ") + 5);
    strPort = strPort.substr(0, strPort.find('\n'));

    // Six bots in two dimensions on a small square: each has two others near it, in its own dimension.
    CServerProcess Bots(
        LOADBOTS_BINARY, Dir.Path(),
        {"--port", strPort, "--bots", "6", "--dimensions", "2", "--seconds", "2.5", "--area", "20", "--summary"});
    ASSERT_EQ(Bots.WaitForExit(std::chrono::seconds(30)), 0) << Bots.Output();
    std::map<std::string, std::string> Total = TotalFields(Bots.Output());
    ASSERT_FALSE(Total.empty()) << Bots.Output();
    EXPECT_EQ(Total["spawned"], "6");
    EXPECT_EQ(Total["failed"], "0");
    const double dRelayed = std::stod(Total["relayed"]);
    const double dSent = std::stod(Total["sent"]);
    EXPECT_GT(dRelayed, 0);
    EXPECT_EQ(Total["stamped"], Total["relayed"]) << "every relayed record is a bot's, with its stamp";
    // Each bot's record goes to the two others of its dimension at most once per relay interval (the
    // first stream pass decides who is near, so the first moments relay nothing).
    EXPECT_LE(dRelayed, 2 * dSent * 1.2) << Bots.Output();
    EXPECT_LT(std::stod(Total["p50_ms"]), 2000.0);
}

TEST(LoadBots, BotsJoinTheGameServerWithTheirResource)
{
    // The server finds resources beside its binary: a copy of it in the test's folder, with the bots' resource.
    CTempDirectory Dir;
    std::filesystem::copy_file(SERVER_BINARY, Dir.Path() / "server");
    std::filesystem::create_directories(Dir.Path() / "resources");
    std::filesystem::copy(LOADBOTS_RESOURCE, Dir.Path() / "resources" / "loadbots",
                          std::filesystem::copy_options::recursive);
    Dir.WriteFile("server.xml", "<config><logpath>.</logpath><serverquery>false</serverquery>"
                                "<httpserver>false</httpserver><resources><resource src=\"loadbots\"/></resources>"
                                "</config>");
    CServerProcess Server((Dir.Path() / "server").string(), Dir.Path(), {"-port", "0"});
    uint16_t usPort = Server.WaitForListeningPort();
    ASSERT_NE(usPort, 0) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("START: Resource loadbots started.")) << Server.Output();

    // Without a spawning server the bots sync ids of their own; once players are spawned they take those.
    CServerProcess Bots(
        LOADBOTS_BINARY, Dir.Path(),
        {"--port", std::to_string(usPort), "--bots", "4", "--seconds", "0.5", "--no-spawn", "--summary"});
    ASSERT_EQ(Bots.WaitForExit(std::chrono::seconds(30)), 0) << Bots.Output();
    std::map<std::string, std::string> Total = TotalFields(Bots.Output());
    EXPECT_EQ(Total["joined"], "4") << Bots.Output();
    EXPECT_EQ(Total["failed"], "0");
    EXPECT_GT(std::stod(Total["sent"]), 0);
    // The resource heard the joins: it spawned the bots, or said it cannot.
    EXPECT_TRUE(Server.Output().find("no spawnPlayer") != std::string::npos || Total["spawned"] == "4");
    EXPECT_EQ(Server.Output().find("rror"), std::string::npos) << "the resource runs without script errors";
}
