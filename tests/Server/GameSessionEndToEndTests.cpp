// The fourth game's session through a server in this process and real clients on
// loopback: session messages relayed by client index within the length limits and
// never between different episodes, published session data answered on request,
// session requests answered as the settings and "OnRequestSession" say, the
// script functions that order clients into sessions, and nothing of the relay
// while "iv_nativemultiplayer" is off.
#include "Engine/Core/Error.h"
#include "Engine/Core/Lockable.h"
#include "Engine/Script/ArgumentTestUtil.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Scripting/Event.h"
#include "Scripting/EventHandler.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"
#include "Server/GameSession.h"
#include "Support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

constexpr uint16_t FAR_SLOT = 50;

/// Bytes as text, for readable comparisons of packet bodies.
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

std::vector<uint8_t> LE16(uint16_t usValue)
{
    return {static_cast<uint8_t>(usValue), static_cast<uint8_t>(usValue >> 8)};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> Parts)
{
    std::vector<uint8_t> Bytes;
    for (const auto& Part : Parts)
        Bytes.insert(Bytes.end(), Part.begin(), Part.end());
    return Bytes;
}

/// A packet of an id with the body given byte for byte.
class CRawPacket : public Packet
{
public:
    CRawPacket(uint32_t uiId, const std::vector<uint8_t>& Body) : Packet(uiId)
    {
        if (!Body.empty())
            CBinaryWriter(this).WriteBytes(Body.data(), Body.size());
    }
};

/// A session message of either form (143 when a value is given): target, stated length, then the payload.
CRawPacket Message(uint32_t uiId, uint16_t usTarget, uint16_t usLength, const std::vector<uint8_t>& Payload)
{
    std::vector<uint8_t> Head = uiId == PACKET_SESSION_RELAY_VALUE ? LE16(0xBEEF) : std::vector<uint8_t>{};
    return CRawPacket(uiId, Join({Head, LE16(usTarget), LE16(usLength), Payload}));
}

/// Counts the handler's calls, keeps the last requested episode and prevents the default when told to.
class CRequestRecorder final : public CEventHandler
{
public:
    void Execute(CEvent* pEvent, const char*, const CArgumentArray& Arguments) override
    {
        ++m_iCalls;
        // The event object comes first, then the client and the episode.
        if (const auto* pEpisode = dynamic_cast<const CArgumentInteger*>(Arguments.Get(2)))
            m_iRequested = pEpisode->m_Value;
        if (m_bPrevent)
            static_cast<CCancellableEvent*>(pEvent)->m_bDefaultPrevented = true;
    }

    std::atomic<int> m_iCalls = 0;
    std::atomic<int> m_iRequested = -100;
    bool m_bPrevent = false;
};

class GameSession : public ::testing::Test
{
protected:
    /// Starts a fourth-game server with the keys given and joins Ann and Bob.
    void Start(const std::string& strKeys, uint8_t ucGame = 5)
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        const char* szGame = ucGame == 5 ? "gta:iv" : "gta:iii";
        ASSERT_TRUE(m_pHost->Start(std::string("<game>") + szGame + "</game>" + strKeys));
        for (auto [pClient, szName] : {std::pair{&m_Ann, "Ann"}, std::pair{&m_Bob, "Bob"}})
        {
            tConnectFields Fields;
            Fields.m_strName = szName;
            Fields.m_ucGame = ucGame;
            ASSERT_TRUE(pClient->Join(m_pHost->GetPort(), Fields));
        }
    }

    void TearDown() override { m_pHost.reset(); }

    /// Returns once the server has handled everything the client sent so far (its answer to a data request).
    void Settle(CGameClient& Client)
    {
        ASSERT_TRUE(Client.Send(CRawPacket(PACKET_SESSION_DATA_REQUEST, LE16(static_cast<uint16_t>(Client.m_iIndex)))));
        ASSERT_TRUE(Client.m_Net.WaitForPacket(PACKET_SESSION_DATA_REPLY, WAIT_MS));
    }

    /// The payload tags of the relayed messages a client receives up to the marker tag 0xFF; checks each frame.
    std::string TagsUntilMarker(CGameClient& To, const CGameClient& From, uint32_t uiId)
    {
        std::string strTags;
        tReceivedPacket Received;
        while (To.m_Net.WaitForPacket(uiId, WAIT_MS, &Received))
        {
            EXPECT_EQ(Received.m_ucChannel, PACKET_CHANNEL_SESSION);
            size_t uiHead = uiId == PACKET_SESSION_RELAY_VALUE ? 6 : 4;
            if (Received.m_Body.size() <= uiHead)
                return strTags + "(short)";
            std::vector<uint8_t> Head(Received.m_Body.begin(), Received.m_Body.begin() + uiHead);
            std::vector<uint8_t> Source = LE16(static_cast<uint16_t>(From.m_iIndex));
            if (uiId == PACKET_SESSION_RELAY_VALUE)
                EXPECT_EQ(Hex(Head).substr(0, 8), "efbe" + Hex(Source)) << "the value, then the sender";
            else
                EXPECT_EQ(Hex(Head).substr(0, 4), Hex(Source)) << "the sender";
            uint8_t ucTag = Received.m_Body[uiHead];
            if (ucTag == 0xFF)
                return strTags;
            strTags += static_cast<char>(ucTag);
            m_LastBodies.push_back(Received.m_Body);
        }
        return strTags + "(no marker)";
    }

    /// Waits for a packet and gives its body as text, or "(none)".
    std::string NextBody(CGameClient& Client, uint32_t uiId)
    {
        tReceivedPacket Received;
        if (!Client.m_Net.WaitForPacket(uiId, WAIT_MS, &Received))
            return "(none)";
        return Hex(Received.m_Body);
    }

    CLogCapture m_Log;
    std::unique_ptr<CInProcessServer> m_pHost;
    CGameClient m_Ann, m_Bob;
    std::vector<std::vector<uint8_t>> m_LastBodies;
};

} // namespace

TEST_F(GameSession, MessagesAreRelayedByIndexWithinTheLengthLimits)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const uint16_t usBob = static_cast<uint16_t>(m_Bob.m_iIndex);
    struct tCase
    {
        char m_cTag;
        uint16_t m_usTarget;
        uint16_t m_usLength;
        size_t m_uiPayload;
        bool m_bRelayed;
    };
    const tCase aCases[] = {
        {'a', usBob, 0, 4, false},       // an empty message is no message
        {'b', usBob, 1, 1, true},        //
        {'c', usBob, 1, 10, true},       // everything after the length goes on, whatever the length says
        {'d', usBob, 4096, 3, true},     // the largest length, even with fewer bytes behind it
        {'e', usBob, 4097, 3, false},    //
        {'f', usBob, 5000, 5000, false}, //
        {'g', 300, 1, 1, false},         // no such slot
        {'h', FAR_SLOT, 1, 1, false},    // an empty slot
        {'i', 255, 1, 1, false},         // the console is nobody's session peer
    };
    for (uint32_t uiId : {PACKET_SESSION_RELAY, PACKET_SESSION_RELAY_VALUE})
    {
        m_LastBodies.clear();
        std::string strExpected;
        for (const tCase& Case : aCases)
        {
            std::vector<uint8_t> Payload(Case.m_uiPayload, static_cast<uint8_t>(Case.m_cTag));
            ASSERT_TRUE(m_Ann.Send(Message(uiId, Case.m_usTarget, Case.m_usLength, Payload)));
            if (Case.m_bRelayed)
                strExpected += Case.m_cTag;
        }
        ASSERT_TRUE(m_Ann.Send(Message(uiId, usBob, 1, {0xFF})));
        EXPECT_EQ(TagsUntilMarker(m_Bob, m_Ann, uiId), strExpected) << "packet " << uiId;
        // The stated length travels unchanged beside the payload as it came.
        size_t uiHead = uiId == PACKET_SESSION_RELAY_VALUE ? 6 : 4;
        ASSERT_EQ(m_LastBodies.size(), 3u);
        EXPECT_EQ(Hex(m_LastBodies[1]).substr(uiHead * 2 - 4), "0100" + Hex(std::vector<uint8_t>(10, 'c')));
        EXPECT_EQ(Hex(m_LastBodies[2]).substr(uiHead * 2 - 4), "0010646464");
    }
    EXPECT_FALSE(m_Ann.Receives(PACKET_SESSION_RELAY, 100)) << "nothing comes back to the sender";
}

TEST_F(GameSession, ClientsInSessionsOfDifferentEpisodesCannotReachEachOther)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    struct tStep
    {
        char m_cTag;
        CGameClient* m_pReporter; // who reports a session state before the exchange, if anyone
        uint32_t m_uiReport;
        std::vector<uint8_t> m_Report;
        bool m_bRelayed;
    };
    const tStep aSteps[] = {
        {'a', nullptr, 0, {}, true},                              // neither is in a session
        {'b', &m_Ann, PACKET_SESSION_IN_SESSION, {1}, true},      // only Ann is
        {'c', &m_Bob, PACKET_SESSION_IN_SESSION, {2}, false},     // both, episodes 1 and 2
        {'d', &m_Bob, PACKET_SESSION_STATE, {9, 1, 8}, true},     // Bob's state moves him to episode 1
        {'e', &m_Ann, PACKET_SESSION_STATE, {9, 0xFF, 8}, false}, // and Ann's to episode -1
    };
    std::string strToBob, strToAnn;
    for (const tStep& Step : aSteps)
    {
        if (Step.m_pReporter)
        {
            ASSERT_TRUE(Step.m_pReporter->Send(CRawPacket(Step.m_uiReport, Step.m_Report)));
            ASSERT_NO_FATAL_FAILURE(Settle(*Step.m_pReporter));
        }
        uint32_t uiId = Step.m_cTag % 2 ? PACKET_SESSION_RELAY : PACKET_SESSION_RELAY_VALUE;
        std::vector<uint8_t> Tag{static_cast<uint8_t>(Step.m_cTag)};
        ASSERT_TRUE(m_Ann.Send(Message(uiId, static_cast<uint16_t>(m_Bob.m_iIndex), 1, Tag)));
        ASSERT_TRUE(m_Bob.Send(Message(uiId, static_cast<uint16_t>(m_Ann.m_iIndex), 1, Tag)));
        ASSERT_NO_FATAL_FAILURE(Settle(m_Ann));
        ASSERT_NO_FATAL_FAILURE(Settle(m_Bob));
        if (Step.m_bRelayed)
        {
            strToBob += Step.m_cTag;
            strToAnn += Step.m_cTag;
        }
    }
    // Back in one episode, the markers get through.
    ASSERT_TRUE(m_Ann.Send(CRawPacket(PACKET_SESSION_IN_SESSION, {1})));
    ASSERT_NO_FATAL_FAILURE(Settle(m_Ann));
    for (uint32_t uiId : {PACKET_SESSION_RELAY, PACKET_SESSION_RELAY_VALUE})
    {
        ASSERT_TRUE(m_Ann.Send(Message(uiId, static_cast<uint16_t>(m_Bob.m_iIndex), 1, {0xFF})));
        ASSERT_TRUE(m_Bob.Send(Message(uiId, static_cast<uint16_t>(m_Ann.m_iIndex), 1, {0xFF})));
    }
    std::string strBobGot = TagsUntilMarker(m_Bob, m_Ann, PACKET_SESSION_RELAY);
    strBobGot += TagsUntilMarker(m_Bob, m_Ann, PACKET_SESSION_RELAY_VALUE);
    std::string strAnnGot = TagsUntilMarker(m_Ann, m_Bob, PACKET_SESSION_RELAY);
    strAnnGot += TagsUntilMarker(m_Ann, m_Bob, PACKET_SESSION_RELAY_VALUE);
    std::sort(strBobGot.begin(), strBobGot.end());
    std::sort(strAnnGot.begin(), strAnnGot.end());
    EXPECT_EQ(strBobGot, strToBob);
    EXPECT_EQ(strAnnGot, strToAnn);
}

TEST_F(GameSession, PublishedSessionDataIsAnsweredOnRequest)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const std::string strAnn = Hex(LE16(static_cast<uint16_t>(m_Ann.m_iIndex)));
    std::vector<uint8_t> Full(255, 0x5A);
    struct tCase
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_Publish; // body of Ann's packet 140; none: she publishes nothing
        std::string m_strAnswer;        // Bob's answer after the index
    };
    const tCase aCases[] = {
        {"never published", {}, "00"},
        {"three bytes", {1, 3, 'x', 'y', 'z'}, "010378797a"},
        {"cut short: the last data stays", {1, 5, 'p', 'q'}, "010378797a"},
        {"other flag bits are no data", {0xFE}, "00"},
        {"present but empty", {0x03, 0}, "0100"},
        {"the largest", Join({{1, 255}, Full}), "01ff" + Hex(Full)},
        {"taken back", {0}, "00"},
    };
    for (const tCase& Case : aCases)
    {
        if (!Case.m_Publish.empty())
        {
            ASSERT_TRUE(m_Ann.Send(CRawPacket(PACKET_SESSION_DATA, Case.m_Publish)));
            ASSERT_NO_FATAL_FAILURE(Settle(m_Ann));
        }
        ASSERT_TRUE(m_Bob.Send(CRawPacket(PACKET_SESSION_DATA_REQUEST, LE16(static_cast<uint16_t>(m_Ann.m_iIndex)))));
        EXPECT_EQ(NextBody(m_Bob, PACKET_SESSION_DATA_REPLY), strAnn + Case.m_strAnswer) << Case.m_szWhat;
    }
    // Nobody in the slot, no slot at all, the console: no answer, so the next answer is for Ann.
    for (uint16_t usIndex : {FAR_SLOT, uint16_t(256), uint16_t(255)})
        ASSERT_TRUE(m_Bob.Send(CRawPacket(PACKET_SESSION_DATA_REQUEST, LE16(usIndex))));
    ASSERT_TRUE(m_Bob.Send(CRawPacket(PACKET_SESSION_DATA_REQUEST, LE16(static_cast<uint16_t>(m_Ann.m_iIndex)))));
    EXPECT_EQ(NextBody(m_Bob, PACKET_SESSION_DATA_REPLY), strAnn + "00");
}

TEST_F(GameSession, WithTheSwitchOffNothingIsRelayedOrKept)
{
    ASSERT_NO_FATAL_FAILURE(Start("<iv_nativemultiplayer>false</iv_nativemultiplayer>"));
    const uint16_t usBob = static_cast<uint16_t>(m_Bob.m_iIndex);
    ASSERT_TRUE(m_Ann.Send(Message(PACKET_SESSION_RELAY, usBob, 1, {1})));
    ASSERT_TRUE(m_Ann.Send(Message(PACKET_SESSION_RELAY_VALUE, usBob, 1, {2})));
    ASSERT_TRUE(m_Ann.Send(CRawPacket(PACKET_SESSION_DATA, {1, 1, 7})));
    ASSERT_TRUE(m_Bob.Send(CRawPacket(PACKET_SESSION_DATA_REQUEST, LE16(static_cast<uint16_t>(m_Ann.m_iIndex)))));
    // The session request still works without the switch, and its answer says the others were handled.
    ASSERT_TRUE(m_Ann.Send(CRawPacket(PACKET_SESSION_REQUEST, {4})));
    ASSERT_TRUE(m_Bob.Send(CRawPacket(PACKET_SESSION_REQUEST, {4})));
    EXPECT_EQ(NextBody(m_Ann, PACKET_SESSION_EPISODE), "04000000") << "no quick match without the switch";
    EXPECT_EQ(NextBody(m_Bob, PACKET_SESSION_EPISODE), "04000000");
    EXPECT_FALSE(m_Bob.Receives(PACKET_SESSION_RELAY, 200));
    EXPECT_FALSE(m_Bob.Receives(PACKET_SESSION_RELAY_VALUE, 0));
    EXPECT_FALSE(m_Bob.Receives(PACKET_SESSION_DATA_REPLY, 0));
    EXPECT_FALSE(m_Log.Contains("session")) << "ignored, not reported as bad";
}

TEST_F(GameSession, ASessionRequestIsAnsweredAsTheSettingsAndTheScriptsSay)
{
    struct tCase
    {
        const char* m_szKeys;
        bool m_bPrevent;
        uint32_t m_uiAnswer;
        std::string m_strBody;
    };
    const tCase aCases[] = {
        {"", false, PACKET_SESSION_QUICK_MATCH,
         "08000000"
         "03000000"}, // mode 8, the episode asked for
        {"<iv_episode>2</iv_episode>", false, PACKET_SESSION_QUICK_MATCH,
         "08000000"
         "02000000"},
        {"<iv_gamemode>-1</iv_gamemode>", false, PACKET_SESSION_EPISODE, "03000000"}, // no mode: only the episode
        {"", true, PACKET_SESSION_DATA_REPLY, ""},                                    // prevented: no answer at all
    };
    for (const tCase& Case : aCases)
    {
        ASSERT_NO_FATAL_FAILURE(Start(Case.m_szKeys));
        auto pRecorder = Strong<CRequestRecorder>::Adopt(new CRequestRecorder());
        pRecorder->m_bPrevent = Case.m_bPrevent;
        {
            CLockGuard Lock(m_pHost->Get()->GetMainLock());
            CEventType* pType = m_pHost->Get()->GetResourceMgr()->GetEventHandlers()->GetEventType("OnRequestSession");
            ASSERT_NE(pType, nullptr);
            pType->AddHandler(pRecorder);
        }
        ASSERT_TRUE(m_Ann.Send(CRawPacket(PACKET_SESSION_REQUEST, {3})));
        ASSERT_NO_FATAL_FAILURE(Settle(m_Ann));
        EXPECT_EQ(pRecorder->m_iCalls, 1) << Case.m_szKeys;
        EXPECT_EQ(pRecorder->m_iRequested, 3) << "the client's own request, whatever the answer";
        if (Case.m_bPrevent)
            EXPECT_FALSE(m_Ann.Receives(PACKET_SESSION_QUICK_MATCH, 0) || m_Ann.Receives(PACKET_SESSION_EPISODE, 0));
        else
            EXPECT_EQ(NextBody(m_Ann, Case.m_uiAnswer), Case.m_strBody) << Case.m_szKeys;
        m_Ann.m_Net.Disconnect(0, WAIT_MS);
        m_Bob.m_Net.Disconnect(0, WAIT_MS);
        m_pHost.reset();
    }
}

TEST_F(GameSession, ScriptsOrderClientsIntoSessions)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ROZOVizova* pServer = m_pHost->Get();
    ReflectedNamespace* pGame = pServer->GetResourceMgr()->GetScripting()->GetRoot()->FindNamespace("gta");
    ASSERT_NE(pGame, nullptr);
    EXPECT_EQ(pGame->GetAlias(), "game");
    auto Call = [&](const char* szName, Args& Arguments) -> std::string
    {
        CLockGuard Lock(pServer->GetMainLock());
        ReflectedFunction* pFunction = pGame->FindFunction(szName);
        if (pFunction == nullptr)
            return "missing";
        CNativeState State(pServer->GetResourceMgr()->GetScripting(), nullptr, &Arguments.Get(), nullptr);
        bool bOk =
            pFunction->m_Function.Call(&State, static_cast<int>(Arguments.Get().GetCount()), pFunction->m_pUserData);
        return bOk ? "ok" : GetLastErrorText();
    };
    CNetMachine* pAnn = pServer->GetMachines().Get(m_Ann.m_iIndex);
    CNetMachine* pBob = pServer->GetMachines().Get(m_Bob.m_iIndex);
    Args Quick, Host, JoinAnn, NotAClient;
    Quick.Object(pBob).Int(8).Int(1);
    Host.Object(pAnn).Int(3).Int(2);
    JoinAnn.Object(pBob).Object(pAnn);
    NotAClient.Int(1).Int(2).Int(3);
    EXPECT_EQ(Call("quickMatch", Quick), "ok");
    EXPECT_EQ(NextBody(m_Bob, PACKET_SESSION_QUICK_MATCH), "08000000"
                                                           "01000000");
    EXPECT_EQ(Call("hostSession", Host), "ok");
    EXPECT_EQ(NextBody(m_Ann, PACKET_SESSION_HOST), "03000000"
                                                    "02000000");
    EXPECT_EQ(Call("joinSession", JoinAnn), "ok");
    EXPECT_EQ(NextBody(m_Bob, PACKET_SESSION_JOIN), "03000000"
                                                    "02000000" +
                                                        Hex({static_cast<uint8_t>(m_Ann.m_iIndex), 0, 0, 0}))
        << "the host's mode and episode, and the host";
    EXPECT_NE(Call("hostSession", NotAClient), "ok");

    // Another game has no such session.
    m_Ann.m_Net.Disconnect(0, WAIT_MS);
    m_Bob.m_Net.Disconnect(0, WAIT_MS);
    m_pHost.reset();
    ASSERT_NO_FATAL_FAILURE(Start("", 1));
    pServer = m_pHost->Get();
    pGame = pServer->GetResourceMgr()->GetScripting()->GetRoot()->FindNamespace("gta");
    Args Other;
    Other.Object(pServer->GetMachines().Get(m_Ann.m_iIndex)).Int(8).Int(1);
    EXPECT_EQ(Call("quickMatch", Other), "GTA IV specific function.");
    EXPECT_FALSE(m_Ann.Receives(PACKET_SESSION_QUICK_MATCH, 100));
}
