// The checkpoint race demo (resources/race) in the real server binary, played by
// test clients that a small resource beside it spawns at the start line: the
// map's cars are there, /race opens the join window and the countdown, an
// entrant who leaves or quits is out, and the one left drives the route by
// reporting its player at each checkpoint it is shown, until it finishes and
// its markers go. On a game without a route the mode stays idle.
#include "Client/PlayerSyncRecord.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Server/ElementLists.h"
#include "Server/GameClient.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

constexpr int32_t VEHICLE = 142;
constexpr int32_t BLIP = 258;
constexpr int32_t MARKER = 8194;
constexpr uint8_t GTA_III = 1;
constexpr uint8_t GTA_VC = 2;

// Players appear beside the race's start grid, so the map's cars stream in to them.
const char* const SPAWNER_META = R"(<meta><script src="spawner.lua" type="server" language="lua"/></meta>)";
const char* const SPAWNER_SCRIPT = R"(
addEventHandler("OnPlayerJoined", function(event, client)
    spawnPlayer(client, Vec3(892.0, -424.0, 14.9), 0.0, 0)
end)
)";

/// Writes the spawning resource into a folder; its path.
std::filesystem::path WriteSpawner(const CTempDirectory& Fixtures)
{
    Fixtures.WriteFile("spawner/meta.xml", SPAWNER_META);
    Fixtures.WriteFile("spawner/spawner.lua", SPAWNER_SCRIPT);
    return Fixtures.Path() / "spawner";
}

tConnectFields Named(const std::string& strName, uint8_t ucGame = GTA_III)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    Fields.m_ucGame = ucGame;
    return Fields;
}

/// The (id, type) of each create record in a create packet (packet 11).
std::map<int32_t, int32_t> CreatedIn(const tReceivedPacket& Packet)
{
    std::map<int32_t, int32_t> Created;
    CMemoryStream Body = BodyStream(Packet);
    CBinaryReader Reader(&Body);
    uint16_t usCount, usLength;
    int32_t iType, iId;
    if (!Reader.ReadUInt16(usCount))
        return Created;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        if (!Reader.ReadUInt16(usLength) || !Reader.ReadInt32(iType) || !Reader.ReadInt32(iId) ||
            !Body.Seek(usLength - 8, SEEK_ORIGIN_CUR))
            break;
        Created[iId] = iType;
    }
    return Created;
}

/// Waits until the client has been sent a number of elements of these types; their ids and types.
std::map<int32_t, int32_t> WaitForCreated(CGameClient& Client, std::set<int32_t> Types, size_t uiCount)
{
    std::map<int32_t, int32_t> Created;
    tReceivedPacket Packet;
    while (Created.size() < uiCount && Client.m_Net.WaitForPacket(PACKET_ELEMENT_CREATE, WAIT_MS, &Packet))
    {
        for (const auto& [iId, iType] : CreatedIn(Packet))
        {
            if (Types.count(iType))
                Created[iId] = iType;
        }
    }
    return Created;
}

/// Waits until every one of the elements has been deleted for the client.
bool WaitForDeleted(CGameClient& Client, std::set<int32_t> Ids)
{
    tReceivedPacket Packet;
    while (!Ids.empty() && Client.m_Net.WaitForPacket(PACKET_ELEMENT_DELETE, WAIT_MS, &Packet))
    {
        for (int32_t iId : IdsIn(Packet))
            Ids.erase(iId);
    }
    return Ids.empty();
}

/// Waits for the next network event whose name is one of these, skipping others; its name and values.
bool WaitForEvent(CGameClient& Client, std::initializer_list<std::string> Names, std::string& strName,
                  CArgumentArray& Values)
{
    tReceivedPacket Event;
    while (Client.m_Net.WaitForPacket(PACKET_NETWORK_EVENT, WAIT_MS, &Event))
    {
        auto pBody = Strong<CMemoryStream>::Adopt(new CMemoryStream(Event.m_Body.data(), Event.m_Body.size()));
        Values.Clear();
        if (!CBinaryReader(pBody.Get()).ReadString(strName) || !Values.Read(pBody.Get()))
            return false;
        for (const std::string& strWanted : Names)
        {
            if (strName == strWanted)
                return true;
        }
    }
    return false;
}

double NumberAt(const CArgumentArray& Values, size_t uiIndex)
{
    double dValue = -1;
    if (const CArgument* pValue = Values.Get(uiIndex); pValue && pValue->IsNumber())
        pValue->ToNumber(dValue);
    return dValue;
}

/// The element id of the client's own player, from the first packet 5 that names one.
int32_t PlayerOf(CGameClient& Client)
{
    tReceivedPacket Packet;
    int32_t iPlayer = -1;
    while (iPlayer == -1 && Client.m_Net.WaitForPacket(PACKET_YOUR_PLAYER, WAIT_MS, &Packet))
    {
        CMemoryStream Body = BodyStream(Packet);
        CBinaryReader(&Body).ReadInt32(iPlayer);
    }
    return iPlayer;
}

/// Reports the client's player at a position, as its game does while it drives.
bool SendPlayerAt(CGameClient& Client, int32_t iPlayer, double dX, double dY, double dZ)
{
    tPlayerSync Sync;
    Sync.m_afPosition[0] = static_cast<float>(dX);
    Sync.m_afPosition[1] = static_cast<float>(dY);
    Sync.m_afPosition[2] = static_cast<float>(dZ);
    CUnlimitedStream Record;
    CBinaryWriter RecordWriter(&Record);
    RecordWriter.WriteInt32(PLAYER_ELEMENT_TYPE);
    RecordWriter.WriteInt32(iPlayer);
    WritePlayerSync(&Record, Sync, GTA_III);
    Packet Out(PACKET_ELEMENT_SYNC);
    CBinaryWriter Writer(&Out);
    Writer.WriteUInt16(1);
    Writer.WriteUInt16(static_cast<uint16_t>(Record.GetSize()));
    Writer.WriteBytes(Record.GetData(), Record.GetSize());
    return Client.Send(Out);
}

/// Whether any packet of the id the client was sent (and nobody took yet) holds the text.
bool AnyPacketHolds(CGameClient& Client, uint32_t uiId, const std::string& strText)
{
    tReceivedPacket Packet;
    while (Client.m_Net.WaitForPacket(uiId, 0, &Packet))
    {
        if (std::string(Packet.m_Body.begin(), Packet.m_Body.end()).find(strText) != std::string::npos)
            return true;
    }
    return false;
}

TEST(RaceEndToEnd, AnEntrantDrivesTheRouteToTheFinishWhileOthersLeaveOrQuit)
{
    CTempDirectory Fixtures;
    CTestServer Server("<streaminterval>500</streaminterval>\n<cvar name=\"race_joinseconds\" value=\"2\"/>\n"
                       "<resources><resource src=\"race\"/><resource src=\"spawner\"/></resources>\n",
                       {std::filesystem::path(DEMO_RESOURCES) / "race", WriteSpawner(Fixtures)});
    ASSERT_TRUE(Server.Started()) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("race: 5 checkpoints, 4 cars on the grid")) << Server.Output();

    CGameClient Ann, Bob, Cy;
    ASSERT_TRUE(Ann.Join(Server.Port(), Named("Ann")));
    ASSERT_TRUE(Bob.Join(Server.Port(), Named("Bob")));
    ASSERT_TRUE(Cy.Join(Server.Port(), Named("Cy")));
    const int32_t iAnnPlayer = PlayerOf(Ann);
    ASSERT_NE(iAnnPlayer, -1) << Server.Output();
    EXPECT_EQ(WaitForCreated(Ann, {VEHICLE}, 4).size(), 4u) << "the map's cars on the start grid";

    // The first entrant opens the join window; a second command, /leaverace and quitting take others out again.
    ASSERT_TRUE(Ann.Command("race", ""));
    ASSERT_TRUE(Ann.WaitForChatLine("A race starts in 2 seconds: type /race to join.")) << Server.Output();
    ASSERT_TRUE(Bob.Command("joinrace", ""));
    ASSERT_TRUE(Bob.WaitForChatLine("Bob joined the race (2 in)."));
    ASSERT_TRUE(Bob.Command("race", ""));
    ASSERT_TRUE(Bob.WaitForChatLine("You are already in the race."));
    ASSERT_TRUE(Bob.Command("leaverace", ""));
    ASSERT_TRUE(Bob.WaitForChatLine("You left the race."));
    ASSERT_TRUE(Cy.Command("race", ""));
    ASSERT_TRUE(Cy.WaitForChatLine("Cy joined the race (2 in)."));
    ASSERT_TRUE(Cy.m_Net.Disconnect(0, WAIT_MS));
    ASSERT_TRUE(Server.WaitFor("race: Cy left the race (quit)")) << Server.Output();

    // The countdown: events 3, 2, 1, 0 with their chat lines, and Ann is put into a car on the grid.
    std::string strEvent;
    CArgumentArray Values;
    for (int iCount : {3, 2, 1, 0})
    {
        ASSERT_TRUE(WaitForEvent(Ann, {"race.countdown"}, strEvent, Values)) << Server.Output();
        EXPECT_EQ(NumberAt(Values, 0), iCount);
    }
    EXPECT_TRUE(Ann.WaitForChatLine("Go!"));
    tReceivedPacket Warp;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_PED_VEHICLE_STATE, WAIT_MS, &Warp));
    CMemoryStream WarpBody = BodyStream(Warp);
    CBinaryReader WarpReader(&WarpBody);
    int32_t iPed = -1, iVehicle = -1;
    uint8_t ucSeat = 0, ucState = 0;
    ASSERT_TRUE(WarpReader.ReadInt32(iPed) && WarpReader.ReadInt32(iVehicle) && WarpReader.ReadUInt8(ucSeat) &&
                WarpReader.ReadUInt8(ucState));
    EXPECT_EQ(iPed, iAnnPlayer);
    EXPECT_EQ(ucState, 3) << "in the car";

    // Each checkpoint comes as an event and a marker with a blip; reaching it replaces them with the next one's.
    std::set<int32_t> Shown, Marks;
    int iCheckpoints = 0;
    while (WaitForEvent(Ann, {"race.checkpoint", "race.finish"}, strEvent, Values) && strEvent == "race.checkpoint")
    {
        EXPECT_EQ(NumberAt(Values, 0), ++iCheckpoints);
        std::map<int32_t, int32_t> Created = WaitForCreated(Ann, {MARKER, BLIP}, 2);
        ASSERT_EQ(Created.size(), 2u) << Server.Output();
        EXPECT_NE(Created.begin()->second, Created.rbegin()->second) << "a marker and a blip";
        EXPECT_TRUE(WaitForDeleted(Ann, Marks)) << "the previous checkpoint's marker and blip";
        Marks.clear();
        for (const auto& [iId, iType] : Created)
            Marks.insert(iId);
        Shown.insert(Marks.begin(), Marks.end());
        ASSERT_TRUE(SendPlayerAt(Ann, iAnnPlayer, NumberAt(Values, 1), NumberAt(Values, 2), NumberAt(Values, 3)));
    }
    ASSERT_EQ(strEvent, "race.finish") << Server.Output();
    EXPECT_EQ(iCheckpoints, 5);
    EXPECT_EQ(NumberAt(Values, 0), 1) << "first place";
    EXPECT_GT(NumberAt(Values, 1), 0) << "milliseconds";
    EXPECT_TRUE(WaitForDeleted(Ann, Marks)) << "the finish line's marker and blip";
    EXPECT_TRUE(Server.WaitFor("race: Ann finished 1st in ")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("race: the race is over (everyone finished)")) << Server.Output();
    EXPECT_TRUE(AnyPacketHolds(Ann, PACKET_CLIENT_DATA, "race.time")) << "the scoreboard's finishing time";

    // Bob, who left before the start, was never shown Ann's checkpoints.
    ASSERT_TRUE(Bob.WaitForChatLine("The race is over."));
    tReceivedPacket Packet;
    while (Bob.m_Net.WaitForPacket(PACKET_ELEMENT_CREATE, 0, &Packet))
    {
        for (const auto& [iId, iType] : CreatedIn(Packet))
            EXPECT_FALSE(Shown.count(iId)) << "element " << iId << " of type " << iType;
    }
    EXPECT_EQ(Server.Output().find("sqvm"), std::string::npos) << "no script error along the way:\n" << Server.Output();
}

TEST(RaceEndToEnd, ARaceOutOfTimeEndsAndTakesItsCheckpointsAway)
{
    CTempDirectory Fixtures;
    CTestServer Server("<streaminterval>500</streaminterval>\n<cvar name=\"race_joinseconds\" value=\"0\"/>\n"
                       "<cvar name=\"race_timelimit\" value=\"1\"/>\n"
                       "<resources><resource src=\"race\"/><resource src=\"spawner\"/></resources>\n",
                       {std::filesystem::path(DEMO_RESOURCES) / "race", WriteSpawner(Fixtures)});
    ASSERT_TRUE(Server.Started()) << Server.Output();
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(Server.Port(), Named("Ann")));
    ASSERT_TRUE(Ann.Command("race", ""));
    std::string strEvent;
    CArgumentArray Values;
    ASSERT_TRUE(WaitForEvent(Ann, {"race.checkpoint"}, strEvent, Values)) << Server.Output();
    std::map<int32_t, int32_t> Created = WaitForCreated(Ann, {MARKER, BLIP}, 2);
    ASSERT_EQ(Created.size(), 2u);

    // Ann stays at the start: a second later the race is over and her checkpoint goes.
    EXPECT_TRUE(Ann.WaitForChatLine("Time is up: you did not finish.")) << Server.Output();
    EXPECT_TRUE(WaitForDeleted(Ann, {Created.begin()->first, Created.rbegin()->first}));
    EXPECT_TRUE(Server.WaitFor("race: the race is over (time limit)"));
    // The next race takes entrants again.
    ASSERT_TRUE(Ann.Command("race", ""));
    EXPECT_TRUE(Ann.WaitForChatLine("Ann joined the race (1 in).")) << Server.Output();
    EXPECT_EQ(Server.Output().find("sqvm"), std::string::npos) << Server.Output();
}

TEST(RaceEndToEnd, OnAGameWithoutARouteTheModeStaysIdle)
{
    CTestServer Server("<game>gta:vc</game>\n<resources><resource src=\"race\"/></resources>\n",
                       {std::filesystem::path(DEMO_RESOURCES) / "race"});
    ASSERT_TRUE(Server.Started()) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("race: there is no route for this game; the race mode stays idle")) << Server.Output();
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(Server.Port(), Named("Ann", GTA_VC)));
    ASSERT_TRUE(Ann.Command("race", ""));
    EXPECT_TRUE(Ann.WaitForChatLine("There is no race on this game.")) << Server.Output();
}

} // namespace
