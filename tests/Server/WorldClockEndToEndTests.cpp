// The world clock, weather, timer and bridge as clients see them, through a
// server in this process and real clients on loopback: the state a joining
// client is told byte for byte, the "timesync" and "weathersync" switches, the
// resend every ten seconds, the timer across the wrap of 32-bit milliseconds,
// and the script properties of "gta" set from a Lua resource.
#include "Engine/Core/Lockable.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Server/GTAServer.h"
#include "Server/StartupFiles.h"
#include "Server/World.h"
#include "Support/ClockShift.h"
#include "Support/LogCapture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// Where a clock stands still for as long as any test runs: the longest game minute (about 25 real days).
const char g_szFrozenClock[] = "<minuteduration>2147483</minuteduration>";
/// Packet 130 for that minute: 2147483000 ms.
const char g_szFrozenMinute[] = "130:78fdff7f";

/// Runs the Lua code a client sends with the command "eval" and answers "ok <result>" or "error <message>".
const char g_szEvalResource[] = R"(
addCommandHandler("eval", function(command, parameters, client)
    local chunk, problem = load(parameters)
    if not chunk then
        messageClient("error " .. tostring(problem), client)
        return
    end
    local ok, result = pcall(chunk)
    messageClient((ok and "ok " or "error ") .. tostring(result), client)
end)
)";

std::string Hex(const std::vector<uint8_t>& Bytes)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string strText;
    for (uint8_t ucByte : Bytes)
    {
        strText += s_szDigits[ucByte >> 4];
        strText += s_szDigits[ucByte & 15];
    }
    return strText;
}

bool IsWorldPacket(uint32_t uiId)
{
    return uiId == PACKET_GAME_CLOCK || uiId == PACKET_WEATHER || uiId == PACKET_GAME_TIMER ||
           uiId == PACKET_BRIDGE_STATE || uiId == PACKET_MINUTE_DURATION;
}

int64_t TimerOf(const tReceivedPacket& Timer)
{
    int64_t iValue = -1;
    if (Timer.m_Body.size() == sizeof(iValue))
        std::memcpy(&iValue, Timer.m_Body.data(), sizeof(iValue));
    return iValue;
}

class WorldClock : public ::testing::Test
{
protected:
    /// Starts a server with the keys given; with Lua code it runs as the resource "clock".
    void Start(const std::string& strKeys, const std::string& strLua = g_szEvalResource)
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        std::string strAllKeys = strKeys;
        if (!strLua.empty())
        {
            m_Files.WriteFile("resources/clock/meta.xml",
                              "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
            m_Files.WriteFile("resources/clock/main.lua", strLua);
            MountStartupFileSystem(m_Log.GetContext(), m_Files.Path().string());
            strAllKeys += "<resources><resource src=\"clock\"/></resources>";
        }
        ASSERT_TRUE(m_pHost->Start(strAllKeys));
        m_pServer = m_pHost->Get();
    }

    void TearDown() override { m_pHost.reset(); }

    /// Takes the client's packets in arrival order up to the first with the id, which goes to pLast.
    std::vector<tReceivedPacket> Until(CGameClient& Client, uint32_t uiId, tReceivedPacket* pLast = nullptr)
    {
        std::vector<tReceivedPacket> Packets;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            tReceivedPacket Received;
            if (!Client.m_Net.TakePacket(Received))
            {
                Client.m_Net.Poll(20);
                continue;
            }
            if (Received.m_uiId == uiId)
            {
                if (pLast)
                    *pLast = std::move(Received);
                return Packets;
            }
            Packets.push_back(std::move(Received));
        }
        ADD_FAILURE() << "packet " << uiId << " never came";
        return Packets;
    }

    /// Joins a client of a game and returns the world packets of its join, in order, as "id:body".
    std::vector<std::string> Join(CGameClient& Client, uint8_t ucGame, std::vector<tReceivedPacket>* pRaw = nullptr)
    {
        tConnectFields Fields;
        Fields.m_strName = "Player" + std::to_string(++m_iJoined);
        Fields.m_ucGame = ucGame;
        EXPECT_TRUE(Client.Admit(m_pHost->GetPort(), Fields));
        EXPECT_TRUE(Client.m_Net.WaitForPacket(PACKET_GAME_FILE_CHECK, WAIT_MS));
        EXPECT_TRUE(Client.AnswerFileCheck());
        EXPECT_TRUE(Client.Send(Packet(PACKET_CLIENT_READY)));
        // The state goes out with the join; a resend from before it (the newcomer was already in a slot) is not part of
        // it.
        std::vector<tReceivedPacket> Joining;
        for (tReceivedPacket& Received : Until(Client, PACKET_JOIN_COMPLETE))
        {
            if (Received.m_uiId == PACKET_MINUTE_DURATION)
                Joining.clear();
            if (IsWorldPacket(Received.m_uiId))
                Joining.push_back(std::move(Received));
        }
        if (pRaw)
            *pRaw = Joining;
        return Describe(Joining);
    }

    /// "id:body" of each packet; the timer's body, which depends on when it was sent, reads "109:timer".
    static std::vector<std::string> Describe(const std::vector<tReceivedPacket>& Packets)
    {
        std::vector<std::string> Texts;
        for (const tReceivedPacket& Received : Packets)
        {
            std::string strBody = Received.m_uiId == PACKET_GAME_TIMER ? "timer" : Hex(Received.m_Body);
            Texts.push_back(std::to_string(Received.m_uiId) + ":" + strBody);
        }
        return Texts;
    }

    /// Runs world work on the main thread's behalf, then sends every client a chat line.
    template <typename F> void WorldWork(F Work)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        Work(m_pServer->GetWorld());
        m_pServer->SendChat(nullptr, "mark", 4, 0);
    }

    /// The world packets a client got before the next chat line.
    std::vector<tReceivedPacket> WorldPacketsBeforeChat(CGameClient& Client, tReceivedPacket* pChat = nullptr)
    {
        std::vector<tReceivedPacket> World;
        for (tReceivedPacket& Received : Until(Client, PACKET_CHAT, pChat))
        {
            if (IsWorldPacket(Received.m_uiId))
                World.push_back(std::move(Received));
        }
        return World;
    }

    /// World work, then what it sent the client.
    template <typename F> std::vector<std::string> WorldWork(CGameClient& Client, F Work)
    {
        WorldWork(Work);
        return Describe(WorldPacketsBeforeChat(Client));
    }

    CLogCapture m_Log;
    CTempDirectory m_Files;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    int m_iJoined = 0;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(WorldClock, AJoiningClientIsToldTheWholeStateInOrder)
{
    const char szLua[] = "gta.time.hour = 7 gta.time.minute = 42 gta.time.second = 30 gta.weather = 5";
    ASSERT_NO_FATAL_FAILURE(Start(g_szFrozenClock, szLua));

    // The weather goes as forced whatever the script chose; the bridge starts enabled (value 1).
    CGameClient Ann;
    std::vector<tReceivedPacket> Raw;
    const auto Before = std::chrono::steady_clock::now();
    EXPECT_EQ(Join(Ann, 1, &Raw),
              (Strings{g_szFrozenMinute, "103:072af401", "104:0105", "109:timer", "110:0100000000000000"}));
    ASSERT_EQ(Raw.size(), 5u);
    const auto Elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Before);
    EXPECT_GE(TimerOf(Raw[3]), 0);
    // The timer started with the server, a little before the test began its join.
    EXPECT_LE(TimerOf(Raw[3]), Elapsed.count() + 60000);
}

TEST_F(WorldClock, TheBridgeIsOnlyForGTAIIIClients)
{
    ASSERT_NO_FATAL_FAILURE(Start(std::string(g_szFrozenClock) + "<game>gta:vc</game>", ""));
    CGameClient Ann;
    EXPECT_EQ(Join(Ann, 2), (Strings{g_szFrozenMinute, "103:00000000", "104:0100", "109:timer"}));
    EXPECT_EQ(WorldWork(Ann, [](CWorld* pWorld) { pWorld->SetBridgeEnabled(false); }), Strings{});
    EXPECT_FALSE(m_pServer->GetWorld()->IsBridgeEnabled());
}

TEST_F(WorldClock, TheSyncSwitchesLeaveOutClockOrWeatherButNeverTheTimer)
{
    struct tCase
    {
        const char* m_szKeys;
        Strings m_Joined;
        Strings m_Resent;
    };
    const tCase Cases[] = {
        {"",
         {g_szFrozenMinute, "103:00000000", "104:0100", "109:timer", "110:0100000000000000"},
         {"109:timer", "103:05000000", "104:0003"}},
        {"<timesync>false</timesync>",
         {g_szFrozenMinute, "104:0100", "109:timer", "110:0100000000000000"},
         {"109:timer", "104:0003"}},
        {"<weathersync>false</weathersync>",
         {g_szFrozenMinute, "103:00000000", "109:timer", "110:0100000000000000"},
         {"109:timer", "103:05000000"}},
        {"<timesync>false</timesync><weathersync>false</weathersync>",
         {g_szFrozenMinute, "109:timer", "110:0100000000000000"},
         {"109:timer"}},
    };
    for (const tCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szKeys);
        ASSERT_NO_FATAL_FAILURE(Start(std::string(g_szFrozenClock) + Case.m_szKeys, ""));
        CGameClient Ann;
        EXPECT_EQ(Join(Ann, 1), Case.m_Joined);
        // A change and the resend that falls due in the same frame go out once, each as the switches allow.
        Strings Resent = WorldWork(Ann,
                                   [](CWorld* pWorld)
                                   {
                                       pWorld->SetHour(5);
                                       pWorld->SetWeather(3, false);
                                       pWorld->Process(CWorld::RESYNC_INTERVAL + 0.5);
                                   });
        EXPECT_EQ(Resent, Case.m_Resent);
        // The clock runs on whether or not clients are told.
        EXPECT_EQ(m_pServer->GetWorld()->GetClock().m_ucHour, 5);
        m_pHost.reset();
    }
}

TEST_F(WorldClock, EveryTenSecondsTheTimerClockAndWeatherAreSentAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("<minuteduration>60</minuteduration>", ""));
    CGameClient Ann, Bob;
    Join(Ann, 1);
    Join(Bob, 1);
    CClockShift Shift;

    // Whatever the frames so far counted, a resend now starts the next ten seconds over.
    auto Resend = [](CWorld* pWorld) { pWorld->Process(CWorld::RESYNC_INTERVAL + 0.5); };
    EXPECT_EQ(WorldWork(Ann, Resend).size(), 3u);
    WorldPacketsBeforeChat(Bob);
    int64_t iTimerBefore = 0;
    Strings Nothing = WorldWork(Ann,
                                [&](CWorld* pWorld)
                                {
                                    iTimerBefore = pWorld->GetTimer();
                                    pWorld->Process(1.0);
                                });
    EXPECT_EQ(Nothing, Strings{});
    WorldPacketsBeforeChat(Bob);

    // Five seconds the frames never saw still count on the timer.
    Shift.Advance(5000);
    uint8_t ucMinute = 0;
    WorldWork(
        [&](CWorld* pWorld)
        {
            pWorld->Process(CWorld::RESYNC_INTERVAL);
            ucMinute = pWorld->GetClock().m_ucMinute;
        });
    for (CGameClient* pClient : {&Ann, &Bob})
    {
        std::vector<tReceivedPacket> Resent = WorldPacketsBeforeChat(*pClient);
        Strings Texts = Describe(Resent);
        ASSERT_EQ(Texts.size(), 3u);
        EXPECT_EQ(Texts[0], "109:timer");
        EXPECT_GE(TimerOf(Resent[0]), iTimerBefore + 5000);
        EXPECT_EQ(Texts[1].substr(0, 8), "103:00" + Hex({ucMinute}));
        EXPECT_EQ(Texts[2], "104:0000");
    }

    EXPECT_EQ(WorldWork(Ann, [](CWorld* pWorld) { pWorld->Process(CWorld::RESYNC_INTERVAL / 2); }), Strings{});
    // The server goes before the clock is turned back.
    m_pHost.reset();
}

TEST_F(WorldClock, TheServersFramesRunTheClockAndTheTimer)
{
    // A game minute a millisecond long: a fraction of a real second moves the clock by hours.
    ASSERT_NO_FATAL_FAILURE(Start("<minuteduration>0.001</minuteduration>", ""));
    bool bMoved = false;
    for (int i = 0; i < 400 && !bMoved; ++i)
    {
        usleep(10000);
        CLockGuard Lock(m_pServer->GetMainLock());
        const CWorld* pWorld = m_pServer->GetWorld();
        bMoved = pWorld->GetClock().m_ucHour != 0 && pWorld->GetTimer() > 0;
    }
    EXPECT_TRUE(bMoved);
}

TEST_F(WorldClock, TheTimerCountsAcrossTheWrapOf32BitMillisecondsAndStampsTheBridge)
{
    CClockShift Shift;
    Shift.SetUptime(WRAP_32_MS - 100);
    CInProcessServer Host(m_Log.GetContext());
    CWorld* pWorld = Host.Get()->GetWorld();

    // Enabled at a timer of 0, the bridge still reads as enabled.
    pWorld->SetBridgeEnabled(true);
    EXPECT_EQ(pWorld->GetBridgeValue(), 1);

    Shift.Advance(300);
    pWorld->Process(0.0);
    EXPECT_GE(pWorld->GetTimer(), 300);
    EXPECT_LT(pWorld->GetTimer(), 300 + 60000);

    pWorld->SetBridgeEnabled(true);
    EXPECT_EQ(pWorld->GetBridgeValue(), pWorld->GetTimer());
    pWorld->SetBridgeEnabled(false);
    EXPECT_FALSE(pWorld->IsBridgeEnabled());
}

TEST_F(WorldClock, ScriptsSetTheClockWeatherAndBridgeAndClientsAreTold)
{
    ASSERT_NO_FATAL_FAILURE(Start(g_szFrozenClock));
    CGameClient Ann;
    Join(Ann, 1);

    struct tStep
    {
        const char* m_szCode;
        const char* m_szAnswer; // the chat reply, or its start for errors
        Strings m_Packets;      // the world packets it causes, up to the next frame
    };
    const tStep Steps[] = {
        {"gta.time.hour = 25 return gta.time.hour .. ',' .. gta.time.day", "ok 1,1", {"103:01000000"}},
        {"gta.time.hour = -1 return gta.time.hour .. ',' .. gta.time.day", "ok 23,0", {"103:17000000"}},
        {"gta.time.minute = 130 return gta.time.hour .. ',' .. gta.time.minute .. ',' .. gta.time.day",
         "ok 1,10,1",
         {"103:010a0000"}},
        {"gta.time.second = 90 return gta.time.minute .. ',' .. gta.time.second", "ok 11,30.0", {"103:010bf401"}},
        {"game.time.second = 30 return game.time.second", "ok 30.0", {"103:010bf401"}},
        {"gta.time.day = 9 return gta.time.day", "ok 9", {}},
        {"gta.weather = 3 gta.forceWeather(4) return gta.weather", "ok 4", {"104:0104"}},
        {"gta.weather = 263 return gta.weather", "ok 7", {"104:0007"}},
        {"gta.ssvBridgeEnabled = false return gta.ssvBridgeEnabled", "ok false", {"110:0000000000000000"}},
        {"gta.time.minuteDuration = 0 return 1", "error", {}},
        {"gta.time.minuteDuration = 1e12 return 1", "error", {}},
        {"gta.time.second = 1e300 return 1", "error", {}},
        {"gta.time.hour = 'noon' return 1", "error", {}},
        {"gta.forceWeather('rain') return 1", "error", {}},
        {"return gta.time.minuteDuration", "ok 2147483.0", {}},
        {"gta.time.minuteDuration = 0.5 return gta.time.minuteDuration", "ok 0.5", {"130:f4010000"}},
    };
    for (const tStep& Step : Steps)
    {
        SCOPED_TRACE(Step.m_szCode);
        ASSERT_TRUE(Ann.Command("eval", Step.m_szCode));
        tReceivedPacket Reply;
        std::vector<tReceivedPacket> World = WorldPacketsBeforeChat(Ann, &Reply);
        ASSERT_GE(Reply.m_Body.size(), 8u);
        std::string strAnswer(Reply.m_Body.begin() + 8, Reply.m_Body.end());
        EXPECT_EQ(strAnswer.substr(0, strlen(Step.m_szAnswer)), Step.m_szAnswer) << strAnswer;
        // The reply goes before the frame's world work; the frame has ended by the time the lock is ours.
        WorldWork([](CWorld*) {});
        for (tReceivedPacket& Received : WorldPacketsBeforeChat(Ann))
            World.push_back(std::move(Received));
        Strings Seen = Describe(World);
        if (std::find(Seen.begin(), Seen.end(), "109:timer") != Seen.end())
            continue; // a ten-second resend fell in between and says the same again; its order proves nothing
        EXPECT_EQ(Seen, Step.m_Packets);
    }
}
