// The free-roam demo resource in the real server binary, played by test clients
// on loopback: the welcome and the spawn on joining, the respawn after death,
// the vehicle command with its one-vehicle-per-player rule and its refusals, the
// weather and the clock as the server then pushes them, going to another
// player, and the vehicle and weather lists of each game with vehicles.
#include "Client/PlayerSyncRecord.h"
#include "Engine/Core/OS.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Multiplayer/NetObject.h"
#include "Server/ElementLists.h"
#include "Server/GameClient.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// The world packets the server sends clients of its game.
constexpr uint32_t PACKET_GAME_CLOCK = 103;
constexpr uint32_t PACKET_WEATHER = 104;
constexpr uint32_t PACKET_PED_WASTED = 107;

/// A game the demo runs on, and what it knows of that game.
struct tGame
{
    const char* m_szName;
    uint8_t m_ucCode;
    uint32_t m_uiInfernus;
    int m_iHighestWeather;
};

void PrintTo(const tGame& Game, std::ostream* pOut)
{
    *pOut << Game.m_szName;
}

class FreeroamEndToEnd : public ::testing::Test
{
protected:
    virtual tGame Game() const { return {"gta:iii", 1, 101, 3}; }

    void SetUp() override
    {
        m_pServer = std::make_unique<CTestServer>(
            std::string("<game>") + Game().m_szName +
                "</game><streaminterval>500</streaminterval>"
                "<resources><resource src=\"freeroam\"/></resources>",
            std::vector<std::filesystem::path>{std::filesystem::path(DEMO_RESOURCES) / "freeroam"});
        ASSERT_TRUE(m_pServer->Started());
        ASSERT_TRUE(m_pServer->WaitFor("1/1 Resources loaded"));
        m_iFirstPlayer = Join(m_First, "First");
        ASSERT_NE(m_iFirstPlayer, INVALID_NETWORK_ID);
    }

    void TearDown() override { EXPECT_EQ(CountOf(m_pServer->Output(), "SCRIPT ERROR"), 0u) << m_pServer->Output(); }

    /// Joins a client and returns the player the server spawned for it, once the welcome has arrived.
    int32_t Join(CGameClient& Client, const std::string& strName)
    {
        tConnectFields Fields;
        Fields.m_strName = strName;
        Fields.m_ucGame = Game().m_ucCode;
        if (!Client.Join(m_pServer->Port(), Fields) ||
            !Client.WaitForChatLine("Welcome to free roam, " + strName + "! Type /commands"))
            return INVALID_NETWORK_ID;
        tReceivedPacket Yours;
        int32_t iPlayer = INVALID_NETWORK_ID;
        while (iPlayer == INVALID_NETWORK_ID && Client.m_Net.WaitForPacket(PACKET_YOUR_PLAYER, WAIT_MS, &Yours) &&
               Yours.m_Body.size() == sizeof(iPlayer))
            memcpy(&iPlayer, Yours.m_Body.data(), sizeof(iPlayer));
        return iPlayer;
    }

    /// Waits for a world packet (clock or weather) whose first bytes are these. The server sends the world again
    /// every ten seconds, so the wait has a deadline of its own rather than one per packet.
    static bool WaitForWorld(CGameClient& Client, uint32_t uiId, std::vector<uint8_t> Start)
    {
        tReceivedPacket Packet;
        const uint64_t uiDeadline = OS::GetMilliseconds() + WAIT_MS;
        for (uint64_t uiNow; (uiNow = OS::GetMilliseconds()) < uiDeadline;)
        {
            if (Client.m_Net.WaitForPacket(uiId, static_cast<uint32_t>(uiDeadline - uiNow), &Packet) &&
                Packet.m_Body.size() >= Start.size() && std::equal(Start.begin(), Start.end(), Packet.m_Body.begin()))
                return true;
        }
        return false;
    }

    /// Waits for a create packet with a vehicle record; its id.
    static int32_t WaitForVehicle(CGameClient& Client)
    {
        tReceivedPacket Packet;
        while (Client.m_Net.WaitForPacket(PACKET_ELEMENT_CREATE, WAIT_MS, &Packet))
        {
            CMemoryStream Body(Packet.m_Body.data(), Packet.m_Body.size());
            CBinaryReader Reader(&Body);
            uint16_t usCount, usLength;
            int32_t iType, iId;
            for (Reader.ReadUInt16(usCount); usCount > 0 && Reader.ReadUInt16(usLength) && Reader.ReadInt32(iType) &&
                                             Reader.ReadInt32(iId) && Body.Seek(usLength - 8, SEEK_ORIGIN_CUR);
                 --usCount)
            {
                if (iType == ELEMENT_VEHICLE)
                    return iId;
            }
        }
        return INVALID_NETWORK_ID;
    }

    /// Waits until the player is told to sit in the vehicle (packet 101: ped, vehicle, seat, state).
    static bool WaitForWarp(CGameClient& Client, int32_t iPlayer, int32_t iVehicle)
    {
        tReceivedPacket Packet;
        while (Client.m_Net.WaitForPacket(PACKET_PED_VEHICLE_STATE, WAIT_MS, &Packet))
        {
            int32_t aiIds[2] = {INVALID_NETWORK_ID, INVALID_NETWORK_ID};
            if (Packet.m_Body.size() >= sizeof(aiIds))
                memcpy(aiIds, Packet.m_Body.data(), sizeof(aiIds));
            if (aiIds[0] == iPlayer && aiIds[1] == iVehicle)
                return true;
        }
        return false;
    }

    /// Reports the client's player standing at a position, as the game does for the player it syncs.
    bool SyncPlayerAt(CGameClient& Client, int32_t iPlayer, float fX, float fY, float fZ)
    {
        tPlayerSync Sync;
        Sync.m_afPosition[0] = fX;
        Sync.m_afPosition[1] = fY;
        Sync.m_afPosition[2] = fZ;
        CUnlimitedStream Record;
        CBinaryWriter RecordWriter(&Record);
        RecordWriter.WriteInt32(PLAYER_ELEMENT_TYPE);
        RecordWriter.WriteInt32(iPlayer);
        WritePlayerSync(&Record, Sync, Game().m_ucCode);
        Packet Out(PACKET_ELEMENT_SYNC);
        CBinaryWriter Writer(&Out);
        Writer.WriteUInt16(1);
        Writer.WriteUInt16(static_cast<uint16_t>(Record.GetSize()));
        Writer.WriteBytes(Record.GetData(), Record.GetSize());
        return Client.m_Net.Send(Out);
    }

    std::unique_ptr<CTestServer> m_pServer;
    CGameClient m_First;
    int32_t m_iFirstPlayer = INVALID_NETWORK_ID;
};

} // namespace

TEST_F(FreeroamEndToEnd, AJoiningClientIsWelcomedAndItsPlayerIsCreatedForIt)
{
    // SetUp has seen the welcome and the player; the player's own record reaches its client too.
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_CREATE, m_iFirstPlayer));
    CGameClient Second;
    EXPECT_NE(Join(Second, "Second"), INVALID_NETWORK_ID);
    EXPECT_TRUE(m_First.WaitForChatLine("Second joined the server."));
    m_First.Command("commands", "");
    EXPECT_TRUE(m_First.WaitForChatLine("/vehicle NAME|MODEL"));
}

TEST_F(FreeroamEndToEnd, AWastedPlayerIsSpawnedAgainAfterAFewSeconds)
{
    // What joining announced is out of the way first: the element id may be taken again by the new player.
    while (m_First.Receives(PACKET_YOUR_PLAYER, 200))
    {
    }
    // Packet 107, as the game reports its player's death: ped, killer (none), two numbers.
    Packet Wasted(PACKET_PED_WASTED);
    CBinaryWriter Writer(&Wasted);
    Writer.WriteInt32(m_iFirstPlayer);
    Writer.WriteInt32(INVALID_NETWORK_ID);
    Writer.WriteUInt8(0);
    Writer.WriteUInt8(0);
    ASSERT_TRUE(m_First.Send(Wasted));
    ASSERT_TRUE(m_First.Send(Wasted)) << "a second report while waiting must not spawn twice";
    EXPECT_TRUE(m_First.WaitForChatLine("Wasted! You will be back in a moment."));

    // The new player replaces the old one: the old is deleted, the new one announced as the client's own once.
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_DELETE, m_iFirstPlayer));
    size_t uiAnnounced = 0;
    tReceivedPacket Yours;
    while (uiAnnounced < 2 && m_First.m_Net.WaitForPacket(PACKET_YOUR_PLAYER, uiAnnounced == 0 ? WAIT_MS : 500, &Yours))
    {
        int32_t iPlayer = INVALID_NETWORK_ID;
        if (Yours.m_Body.size() == sizeof(iPlayer))
            memcpy(&iPlayer, Yours.m_Body.data(), sizeof(iPlayer));
        // Spawning first announces no player (-1), until the client has the new one's record.
        if (iPlayer != INVALID_NETWORK_ID)
            ++uiAnnounced;
    }
    EXPECT_EQ(uiAnnounced, 1u) << "spawned again, once";
}

TEST_F(FreeroamEndToEnd, TheVehicleCommandGivesEachPlayerOneVehicleAndRefusesWhatItDoesNotKnow)
{
    m_First.Command("vehicle", "Infernus");
    int32_t iInfernus = WaitForVehicle(m_First);
    ASSERT_NE(iInfernus, INVALID_NETWORK_ID);
    EXPECT_TRUE(WaitForWarp(m_First, m_iFirstPlayer, iInfernus));
    EXPECT_TRUE(m_First.WaitForChatLine("Here is your infernus (model 101)."));

    // A second vehicle, by model number and through the alias, replaces the first.
    m_First.Command("v", "130");
    int32_t iRumpo = WaitForVehicle(m_First);
    ASSERT_NE(iRumpo, INVALID_NETWORK_ID);
    EXPECT_NE(iRumpo, iInfernus);
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_DELETE, iInfernus));
    EXPECT_TRUE(m_First.WaitForChatLine("Here is your rumpo (model 130)."));

    struct
    {
        const char* m_szCommand;
        const char* m_szParameters;
        const char* m_szAnswer;
    } const Refusals[] = {
        {"vehicle", "", "Usage: /vehicle NAME|MODEL"},
        {"v", "   ", "Usage: /v NAME|MODEL"},
        {"vehicle", "spaceship", "Unknown vehicle 'spaceship'. Usage: /vehicle NAME|MODEL"},
        {"vehicle", "9999", "Unknown vehicle '9999'."},
        {"vehicle", "1.5", "Unknown vehicle '1.5'."},
    };
    for (const auto& Refusal : Refusals)
    {
        m_First.Command(Refusal.m_szCommand, Refusal.m_szParameters);
        EXPECT_TRUE(m_First.WaitForChatLine(Refusal.m_szAnswer)) << Refusal.m_szParameters;
    }

    // The console has no player to give a vehicle to.
    m_pServer->Console("vehicle infernus");
    EXPECT_TRUE(m_pServer->WaitFor("This command is for players in the game."));
}

TEST_F(FreeroamEndToEnd, WeatherAndTimeChangeWhatTheServerPushesAndBadValuesGetTheUsage)
{
    m_First.Command("weather", "2");
    EXPECT_TRUE(WaitForWorld(m_First, PACKET_WEATHER, {1, 2})) << "forced weather 2";
    EXPECT_TRUE(m_First.WaitForChatLine("First changed the weather to 2."));
    EXPECT_TRUE(m_pServer->WaitFor("First changed the weather to 2.")) << "the log keeps it too";
    m_First.Command("time", "18:30");
    EXPECT_TRUE(WaitForWorld(m_First, PACKET_GAME_CLOCK, {18, 30}));
    EXPECT_TRUE(m_First.WaitForChatLine("First set the time to 18:30."));
    m_First.Command("time", "6");
    EXPECT_TRUE(WaitForWorld(m_First, PACKET_GAME_CLOCK, {6, 0}));

    struct
    {
        const char* m_szCommand;
        const char* m_szParameters;
        const char* m_szAnswer;
    } const Refusals[] = {
        {"weather", "", "Usage: /weather ID, where ID is 0 to 3"}, // GTA III has four weathers
        {"weather", "4", "Usage: /weather ID"},
        {"weather", "-1", "Usage: /weather ID"},
        {"weather", "sunny", "Usage: /weather ID"},
        {"time", "", "Usage: /time HH[:MM]"},
        {"time", "24", "Usage: /time HH[:MM]"},
        {"time", "12:60", "Usage: /time HH[:MM]"},
        {"time", "noon", "Usage: /time HH[:MM]"},
        {"time", "-1:00", "Usage: /time HH[:MM]"},
    };
    for (const auto& Refusal : Refusals)
    {
        m_First.Command(Refusal.m_szCommand, Refusal.m_szParameters);
        EXPECT_TRUE(m_First.WaitForChatLine(Refusal.m_szAnswer))
            << Refusal.m_szCommand << " " << Refusal.m_szParameters;
    }

    // The console may change the world as well.
    m_pServer->Console("weather 3");
    EXPECT_TRUE(WaitForWorld(m_First, PACKET_WEATHER, {1, 3}));
    EXPECT_TRUE(m_First.WaitForChatLine("changed the weather to 3."));
}

TEST_F(FreeroamEndToEnd, GotoPutsThePlayerBesideAnotherAndAVehicleGoesWithItsOwner)
{
    CGameClient Second;
    int32_t iSecondPlayer = Join(Second, "Second");
    ASSERT_NE(iSecondPlayer, INVALID_NETWORK_ID);

    // The second player walks somewhere of its own; going there lands two metres to its east. The sync travels
    // apart from the command, so the first player tries again until the server has taken it.
    const float afThere[3] = {123.0f, -456.0f, 20.0f};
    bool bArrived = false;
    for (int iTry = 0; iTry < 20 && !bArrived; ++iTry)
    {
        ASSERT_TRUE(SyncPlayerAt(Second, iSecondPlayer, afThere[0], afThere[1], afThere[2]));
        usleep(50000);
        m_First.Command("goto", iTry % 2 ? "sec" : std::to_string(Second.m_iIndex));
        tReceivedPacket Moved;
        while (!bArrived && m_First.m_Net.WaitForPacket(PACKET_PLAYER_POSITION, 2000, &Moved))
        {
            int32_t iId;
            float afPosition[3];
            ASSERT_EQ(Moved.m_Body.size(), sizeof(iId) + sizeof(afPosition));
            memcpy(&iId, Moved.m_Body.data(), sizeof(iId));
            memcpy(afPosition, Moved.m_Body.data() + sizeof(iId), sizeof(afPosition));
            bArrived = iId == m_iFirstPlayer && std::fabs(afPosition[0] - (afThere[0] + 2)) < 0.01f &&
                       std::fabs(afPosition[1] - afThere[1]) < 0.01f && std::fabs(afPosition[2] - afThere[2]) < 0.01f;
        }
    }
    EXPECT_TRUE(bArrived);
    EXPECT_TRUE(Second.WaitForChatLine("First came to you."));

    for (const char* szWanted : {"", "nobody", "200"})
    {
        m_First.Command("goto", szWanted);
        EXPECT_TRUE(m_First.WaitForChatLine("Usage: /goto PLAYER")) << szWanted;
    }
    m_First.Command("goto", "first");
    EXPECT_TRUE(m_First.WaitForChatLine("You are already where you are."));

    // Now side by side, the first player sees the second one's vehicle, which goes when its owner leaves.
    Second.Command("v", "infernus");
    int32_t iVehicle = WaitForVehicle(m_First);
    ASSERT_NE(iVehicle, INVALID_NETWORK_ID);
    ASSERT_TRUE(Second.m_Net.Disconnect(0, WAIT_MS));
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_DELETE, iVehicle));
}

// The other games with their own vehicles and weathers; Bully is left out, as a server of it does not start.
class FreeroamEveryGame : public FreeroamEndToEnd, public ::testing::WithParamInterface<tGame>
{
protected:
    tGame Game() const override { return GetParam(); }
};

TEST_P(FreeroamEveryGame, SpawnsThePlayerAndKnowsTheGamesVehiclesAndWeathers)
{
    m_First.Command("vehicle", "infernus");
    int32_t iInfernus = WaitForVehicle(m_First);
    ASSERT_NE(iInfernus, INVALID_NETWORK_ID);
    EXPECT_TRUE(WaitForWarp(m_First, m_iFirstPlayer, iInfernus));
    EXPECT_TRUE(
        m_First.WaitForChatLine("Here is your infernus (model " + std::to_string(GetParam().m_uiInfernus) + ")."));
    m_First.Command("weather", "99");
    EXPECT_TRUE(m_First.WaitForChatLine("Usage: /weather ID, where ID is 0 to " +
                                        std::to_string(GetParam().m_iHighestWeather)));
}

INSTANTIATE_TEST_SUITE_P(Games, FreeroamEveryGame,
                         ::testing::Values(tGame{"gta:vc", 2, 141, 6}, tGame{"gta:sa", 3, 411, 22},
                                           tGame{"gta:iv", 5, 0x18F25AC7, 9}),
                         [](const ::testing::TestParamInfo<tGame>& Info)
                         { return std::string(Info.param.m_szName).substr(4); });
