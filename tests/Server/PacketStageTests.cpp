// Which packet reaches which handler at which client stage, read from the
// tables the real servers register, and what the dispatch does with a body
// that does not read: it is counted by the bad-packet report and nothing else
// happens. The servers are built in this process and never open the network.
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Network/BadPacketReport.h"
#include "Network/DisconnectReason.h"
#include "Server/GTAServer.h"
#include "Support/LogCapture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// One packet id and the handler it reaches at each stage (null: dropped there).
struct tRoute
{
    uint32_t m_uiId;
    const char* m_aszHandler[CLIENT_STAGE_COUNT]; // connected, admitted, verified
};

// The game server: the connect request before admission, the game file check
// before verification, the client session afterwards.
const tRoute GAME_SERVER_ROUTES[] = {
    {PACKET_CONNECT_REQUEST, {"connect request", nullptr, nullptr}},
    {PACKET_GAME_FILE_CHECK, {nullptr, "game file check", nullptr}},
    {PACKET_CLIENT_READY, {nullptr, nullptr, "ready"}},
    {PACKET_CHAT, {nullptr, nullptr, "chat"}},
    {PACKET_COMMAND, {nullptr, nullptr, "command"}},
    {PACKET_DISCONNECT_REQUEST, {nullptr, nullptr, "leave"}},
    {PACKET_STREAMING_SWITCH, {nullptr, nullptr, "streaming switch"}},
    {PACKET_KEY_EVENT, {nullptr, nullptr, "key event"}},
    {PACKET_NETWORK_EVENT, {nullptr, nullptr, "network event"}},
    {PACKET_SESSION_RELAY, {nullptr, nullptr, "session relay"}},
    {PACKET_SESSION_RELAY_VALUE, {nullptr, nullptr, "session relay"}},
    {PACKET_SESSION_STATE, {nullptr, nullptr, "session state"}},
    {PACKET_SESSION_IN_SESSION, {nullptr, nullptr, "in session"}},
    {PACKET_SESSION_REQUEST, {nullptr, nullptr, "session request"}},
    {PACKET_SESSION_DATA, {nullptr, nullptr, "session data"}},
    {PACKET_SESSION_DATA_REQUEST, {nullptr, nullptr, "session data request"}},
    {PACKET_PED_ENTER_EXIT_VEHICLE, {nullptr, nullptr, "vehicle entry"}},
    {PACKET_PED_WASTED, {nullptr, nullptr, "ped wasted"}},
    {PACKET_VEHICLE_ENGINE, {nullptr, nullptr, "vehicle engine"}},
    {PACKET_VEHICLE_TOGGLE, {nullptr, nullptr, "vehicle toggle"}},
    {PACKET_PED_FALL, {nullptr, nullptr, "ped fall"}},
    {PACKET_PED_JUMP, {nullptr, nullptr, "ped jump"}},
    {PACKET_PED_CROUCH, {nullptr, nullptr, "ped crouch"}},
    {PACKET_PED_UNCROUCH, {nullptr, nullptr, "ped uncrouch"}},
    {PACKET_PED_ACTION, {nullptr, nullptr, "ped action"}},
    {PACKET_PED_ACTION_FLAG_A, {nullptr, nullptr, "ped action"}},
    {PACKET_PED_ACTION_FLAG_B, {nullptr, nullptr, "ped action"}},
    {PACKET_PED_ACTION_BYTES, {nullptr, nullptr, "ped action"}},
    {PACKET_PED_ACTION_SIGNAL, {nullptr, nullptr, "ped action"}},
    {PACKET_PICKUP_COLLECTED, {nullptr, nullptr, "pickup collected"}},
    {PACKET_PED_MOTION, {nullptr, nullptr, "ped motion"}},
    {PACKET_CAMERA_INTERIOR, {nullptr, nullptr, "camera interior"}},
    {PACKET_IV_NETWORK_EVENT, {nullptr, nullptr, "IV network event"}},
    {PACKET_OFFER_VEHICLE, {nullptr, nullptr, "vehicle offer"}},
    {PACKET_OFFER_PED, {nullptr, nullptr, "ped offer"}},
};

// The base server has no file check: its clients are verified once they have a record.
const tRoute BASE_SERVER_ROUTES[] = {
    {PACKET_CONNECT_REQUEST, {"connect request", nullptr, nullptr}},
    {PACKET_CLIENT_READY, {nullptr, nullptr, "ready"}},
    {PACKET_CHAT, {nullptr, nullptr, "chat"}},
    {PACKET_COMMAND, {nullptr, nullptr, "command"}},
    {PACKET_DISCONNECT_REQUEST, {nullptr, nullptr, "leave"}},
    {PACKET_STREAMING_SWITCH, {nullptr, nullptr, "streaming switch"}},
};

// Ids no stage handles: unknown ones, ones of subsystems that do not exist yet,
// ones the server only sends, and ids beyond the table.
const uint32_t UNHANDLED_IDS[] = {
    0,
    PACKET_ELEMENT_SYNC,
    PACKET_REQUEST_SYNCER,
    PACKET_CONNECTION_ACCEPTED,
    PACKET_CLIENT_LIST,
    PACKET_GAME_FIRST,
    200,
    255,
    256,
    65536 + PACKET_CHAT,
    UINT32_MAX,
};

const char* STAGE_NAMES[CLIENT_STAGE_COUNT] = {"connected", "admitted", "verified"};

/// Compares a server's whole table with its routes: every listed handler where it is listed, nothing elsewhere.
template <size_t N> void ExpectRoutes(const CPacketTable& Table, const tRoute (&Routes)[N])
{
    for (const tRoute& Route : Routes)
    {
        for (int iStage = 0; iStage < CLIENT_STAGE_COUNT; ++iStage)
        {
            SCOPED_TRACE("packet " + std::to_string(Route.m_uiId) + " at the " + STAGE_NAMES[iStage] + " stage");
            const CPacketTable::tHandler* pHandler = Table.Find(static_cast<eClientStage>(iStage), Route.m_uiId);
            if (Route.m_aszHandler[iStage])
            {
                ASSERT_NE(pHandler, nullptr);
                EXPECT_STREQ(pHandler->m_szName, Route.m_aszHandler[iStage]);
            }
            else
                EXPECT_EQ(pHandler, nullptr) << pHandler->m_szName;
        }
    }
    for (uint32_t uiId : UNHANDLED_IDS)
    {
        for (int iStage = 0; iStage < CLIENT_STAGE_COUNT; ++iStage)
            EXPECT_EQ(Table.Find(static_cast<eClientStage>(iStage), uiId), nullptr) << uiId << " " << iStage;
    }
    // Nothing is registered beyond the routes.
    size_t uiHandlers = 0, uiListed = 0;
    for (int iStage = 0; iStage < CLIENT_STAGE_COUNT; ++iStage)
    {
        for (uint32_t uiId = 0; uiId < CPacketTable::MAX_PACKET_ID; ++uiId)
            uiHandlers += Table.Find(static_cast<eClientStage>(iStage), uiId) != nullptr;
    }
    for (const tRoute& Route : Routes)
    {
        for (const char* szHandler : Route.m_aszHandler)
            uiListed += szHandler != nullptr;
    }
    EXPECT_EQ(uiHandlers, uiListed);
}

tPeerHandle FakePeer(uintptr_t uiValue)
{
    return reinterpret_cast<tPeerHandle>(uiValue);
}

/// Records the events that a handler's work would raise.
class CRecordingEvents : public IServerEvents
{
public:
    void OnPlayerJoined(CNetMachine* pClient) override { m_Events.push_back("joined " + pClient->m_strName); }
    void OnPlayerQuit(CNetMachine* pClient, uint32_t) override { m_Events.push_back("quit " + pClient->m_strName); }
    bool OnPlayerChat(CNetMachine* pClient, const char* szText) override
    {
        m_Events.push_back("chat " + pClient->m_strName + " " + szText);
        return false;
    }
    bool OnPlayerCommand(CNetMachine* pClient, const char* szCommand, const char*) override
    {
        m_Events.push_back("command " + pClient->m_strName + " " + szCommand);
        return false;
    }

    std::vector<std::string> m_Events;
};

/// The game server, with the set of closing peers in view.
class CGameServer : public ROZOVizova
{
public:
    using ROZOVizova::ROZOVizova;
    bool IsClosing(tPeerHandle pPeer) const { return m_ClosingPeers.count(pPeer) != 0; }
};

/// A game server with one client, Ann, in slot 0 behind a peer the transport never saw.
class PacketDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pServer = std::make_unique<CGameServer>(&m_Log.GetContext());
        m_pServer->SetEvents(&m_Events);
        m_pAnn = Strong<CGTAClient>::Adopt(new CGTAClient(nullptr));
        m_pAnn->m_pPeer = ANN;
        m_pAnn->m_iIndex = 0;
        m_pAnn->m_strName = "Ann";
        ASSERT_TRUE(m_pServer->GetMachines().Set(0, m_pAnn.Get()));
        // Every report gets its log line, so the name a handler is reported under can be read.
        g_BadPacketReport.SetInterval(0);
    }

    void TearDown() override
    {
        g_BadPacketReport.SetInterval(CBadPacketReport::DEFAULT_INTERVAL_MS);
        m_pServer->GetMachines().ReleaseAll();
    }

    /// Hands the server a packet from a peer as the transport would: header, then body.
    void Receive(tPeerHandle pPeer, uint32_t uiId, const std::vector<uint8_t>& Body)
    {
        Packet In(uiId);
        CBinaryWriter(&In).WriteBytes(Body.data(), Body.size());
        m_pServer->PacketEvent(pPeer, In.GetData(), In.GetSize());
    }

    static inline const tPeerHandle ANN = FakePeer(0x1000);

    CLogCapture m_Log;
    CRecordingEvents m_Events;
    std::unique_ptr<CGameServer> m_pServer;
    Strong<CGTAClient> m_pAnn;
};

/// The number of log lines in a text.
size_t CountLines(const std::string& strText)
{
    size_t uiCount = 0;
    for (size_t i = strText.find("\r\n"); i != std::string::npos; i = strText.find("\r\n", i + 2))
        ++uiCount;
    return uiCount;
}

/// A chat body: length, then the text.
std::vector<uint8_t> ChatBody(uint32_t uiLength, const std::string& strText)
{
    std::vector<uint8_t> Body(reinterpret_cast<const uint8_t*>(&uiLength),
                              reinterpret_cast<const uint8_t*>(&uiLength) + sizeof(uiLength));
    Body.insert(Body.end(), strText.begin(), strText.end());
    return Body;
}

} // namespace

TEST(PacketStages, TheGameServerRoutesEachIdAtEachStage)
{
    CLogCapture Log;
    ROZOVizova Server(&Log.GetContext());
    ExpectRoutes(Server.GetPacketTable(), GAME_SERVER_ROUTES);
}

TEST(PacketStages, TheBaseServerRoutesEachIdAtEachStage)
{
    CLogCapture Log;
    CBaseServer Server(&Log.GetContext());
    ExpectRoutes(Server.GetPacketTable(), BASE_SERVER_ROUTES);
}

TEST(PacketStages, AClientsStageFollowsItsRecordAndItsFileCheck)
{
    CLogCapture Log;
    ROZOVizova Game(&Log.GetContext());
    CBaseServer Base(&Log.GetContext());
    Strong<CGTAClient> pClient = Strong<CGTAClient>::Adopt(new CGTAClient(nullptr));

    EXPECT_EQ(Game.GetClientStage(nullptr), CLIENT_STAGE_CONNECTED);
    EXPECT_EQ(Game.GetClientStage(pClient.Get()), CLIENT_STAGE_ADMITTED);
    pClient->m_bAnticheatVerified = true;
    EXPECT_EQ(Game.GetClientStage(pClient.Get()), CLIENT_STAGE_VERIFIED);

    Strong<CNetMachine> pPlain = Strong<CNetMachine>::Adopt(new CNetMachine(nullptr));
    EXPECT_EQ(Base.GetClientStage(nullptr), CLIENT_STAGE_CONNECTED);
    EXPECT_EQ(Base.GetClientStage(pPlain.Get()), CLIENT_STAGE_VERIFIED);
}

TEST_F(PacketDispatch, ABodyThatDoesNotReadIsCountedAndDoesNothingElse)
{
    m_pAnn->m_bAnticheatVerified = true;
    m_pAnn->m_bStreamingEnabled = true;
    struct tCase
    {
        const char* szName;
        uint32_t uiId;
        std::vector<uint8_t> Body;
    };
    const tCase Cases[] = {
        {"chat", PACKET_CHAT, ChatBody(0, "")},
        {"chat", PACKET_CHAT, ChatBody(4097, std::string(4097, 'x'))},
        {"chat", PACKET_CHAT, ChatBody(10, "short")},
        {"chat", PACKET_CHAT, {1, 0}},
        {"command", PACKET_COMMAND, ChatBody(4, "echo")},
        {"command", PACKET_COMMAND, {}},
        {"streaming switch", PACKET_STREAMING_SWITCH, {}},
    };
    for (const tCase& Case : Cases)
    {
        SCOPED_TRACE(Case.szName);
        uint64_t uiBefore = g_BadPacketReport.GetTotal();
        size_t uiLogBefore = m_Log.GetText().size();
        Receive(ANN, Case.uiId, Case.Body);
        EXPECT_EQ(g_BadPacketReport.GetTotal(), uiBefore + 1);
        std::string strLogged = m_Log.GetText().substr(uiLogBefore);
        std::string strLine = std::string("Dropped malformed ") + Case.szName + " from peer 1000";
        EXPECT_NE(strLogged.find(strLine), std::string::npos) << strLogged;
        EXPECT_EQ(CountLines(strLogged), 1u) << "nothing else was logged: " << strLogged;
    }
    EXPECT_TRUE(m_Events.m_Events.empty()) << m_Events.m_Events.front();
    EXPECT_EQ(m_pServer->GetMachines().Get(0), m_pAnn.Get()) << "Ann keeps her slot";
    EXPECT_FALSE(m_pServer->IsClosing(ANN)) << "and her connection";
    EXPECT_TRUE(m_pAnn->m_bStreamingEnabled);
    EXPECT_FALSE(m_pAnn->m_bJoined);

    // The same client sending well-formed packets is handled: the failures above were the bodies'.
    Receive(ANN, PACKET_CHAT, ChatBody(5, "hello"));
    Receive(ANN, PACKET_STREAMING_SWITCH, {0});
    EXPECT_EQ(m_Events.m_Events, (std::vector<std::string>{"chat Ann hello"}));
    EXPECT_FALSE(m_pAnn->m_bStreamingEnabled);
}

TEST_F(PacketDispatch, PacketsOutsideTheSendersStageAreDroppedSilently)
{
    uint64_t uiBefore = g_BadPacketReport.GetTotal();
    // Ann has not passed the game file check: her session packets reach nothing, malformed or not.
    Receive(ANN, PACKET_CHAT, ChatBody(0, ""));
    Receive(ANN, PACKET_CHAT, ChatBody(5, "early"));
    Receive(ANN, PACKET_CLIENT_READY, {});
    Receive(ANN, PACKET_DISCONNECT_REQUEST, {});
    Receive(ANN, PACKET_CONNECT_REQUEST, {});
    // Once verified, neither a second file check nor a connect request nor an unknown id is handled.
    m_pAnn->m_bAnticheatVerified = true;
    Receive(ANN, PACKET_GAME_FILE_CHECK, {});
    Receive(ANN, PACKET_CONNECT_REQUEST, {});
    Receive(ANN, 200, {1, 2, 3});
    Receive(ANN, UINT32_MAX, {});
    EXPECT_EQ(g_BadPacketReport.GetTotal(), uiBefore);
    EXPECT_TRUE(m_Events.m_Events.empty()) << m_Events.m_Events.front();
    EXPECT_FALSE(m_pAnn->m_bJoined);
    EXPECT_TRUE(m_pAnn->m_bAnticheatVerified);
    EXPECT_EQ(m_pServer->GetMachines().Get(0), m_pAnn.Get());
    EXPECT_FALSE(m_pServer->IsClosing(ANN));
    EXPECT_EQ(m_Log.Find("revoked connection"), std::string::npos);
}

TEST_F(PacketDispatch, NothingFromAClosingPeerIsHandled)
{
    m_pAnn->m_bAnticheatVerified = true;
    m_pServer->DisconnectPeer(ANN, DISCONNECT_KICKED);
    ASSERT_TRUE(m_pServer->IsClosing(ANN));
    uint64_t uiBefore = g_BadPacketReport.GetTotal();
    Receive(ANN, PACKET_CHAT, ChatBody(0, ""));
    Receive(ANN, PACKET_CHAT, ChatBody(5, "hello"));
    Receive(ANN, PACKET_CLIENT_READY, {});
    EXPECT_EQ(g_BadPacketReport.GetTotal(), uiBefore);
    EXPECT_TRUE(m_Events.m_Events.empty()) << m_Events.m_Events.front();
    EXPECT_FALSE(m_pAnn->m_bJoined);
}
