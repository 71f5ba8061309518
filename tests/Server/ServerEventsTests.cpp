// The server's events raised at their points, seen through the event seam by
// a server built in this process and reached by real clients on loopback:
// what a script would see, and what happens when it prevents the default.
#include "Engine/Script/ArgumentObject.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Network/DisconnectReason.h"
#include "Server/CommandLine.h"
#include "Server/GTAServer.h"
#include "Server/StartupFiles.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace Lumen3D;
using LumenTest::CInProcessServer;
using namespace LumenTest;

namespace
{

/// Stands where scripts will: records every event and prevents what it is told to.
class CRecordingEvents : public IServerEvents
{
public:
    // Records the connecting address and returns the prevent flag as it is at that moment, so a
    // test can turn prevention on and off between connections without rebuilding the server.
    bool OnPlayerConnect(const char* szAddress) override
    {
        return Note("connect " + std::string(szAddress), m_bPreventConnect);
    }
    // Join and joined are recorded separately, so the expected sequence in
    // AClientsWholeVisitInOrder checks that the server raises join before joined for each client.
    void OnPlayerJoin(CNetMachine* pClient) override { Note("join " + pClient->m_strName, false); }
    void OnPlayerJoined(CNetMachine* pClient) override { Note("joined " + pClient->m_strName, false); }
    // The reason is recorded as its number, so an expected string such as "quit Ann 6" compares
    // the raw code the server passed.
    void OnPlayerQuit(CNetMachine* pClient, uint32_t uiReason) override
    {
        Note("quit " + pClient->m_strName + " " + std::to_string(uiReason), false);
    }
    bool OnPlayerChat(CNetMachine* pClient, const char* szText) override
    {
        return Note("chat " + pClient->m_strName + " " + szText, m_bPreventChat);
    }
    // The parameter text is recorded by its length, so a 256-character parameter shows as "echo
    // 256" and the expected strings stay short.
    bool OnPlayerCommand(CNetMachine* pClient, const char* szCommand, const char* szParameters) override
    {
        return Note("command " + pClient->m_strName + " " + szCommand + " " + std::to_string(strlen(szParameters)),
                    m_bPreventCommand);
    }
    // Frames are only counted and never added to the event list, because the per-frame calls would
    // otherwise flood the list that the tests compare exactly.
    void OnProcess(double) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        ++m_uiFrames;
    }
    void OnServerStart() override { Note("start", false); }

    // Returns a copy taken under the lock, so a caller can go through it while the server keeps
    // appending.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Events;
    }
    size_t Frames()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_uiFrames;
    }
    /// Waits (generously) until an event was recorded.
    bool WaitFor(const std::string& strEvent)
    {
        // 400 tries of 50 ms each give up after about 20 seconds. Each try rescans the whole list,
        // so an event recorded before the wait began still counts.
        for (int i = 0; i < 400; ++i)
        {
            for (const std::string& str : Events())
            {
                if (str == strEvent)
                    return true;
            }
            usleep(50000);
        }
        return false;
    }

    // These are atomic because the test thread changes them while the server reads them as it
    // raises events.
    std::atomic<bool> m_bPreventConnect{false}, m_bPreventChat{false}, m_bPreventCommand{false};

private:
    // Appends under the lock and hands back the prevent flag, so each overriding method records
    // its event and decides the outcome in one call.
    bool Note(const std::string& strEvent, bool bPrevent)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Events.push_back(strEvent);
        return bPrevent;
    }

    std::mutex m_Mutex;
    std::vector<std::string> m_Events;
    size_t m_uiFrames = 0;
};

/// A command anyone may run, recording what reached it.
class CEchoCommand : public CCommandHandler
{
public:
    // Clearing m_bRestricted lets a client without rights run the command; Ann is never made an
    // administrator in these tests.
    explicit CEchoCommand(std::vector<std::string>* pRan) : m_pRan(pRan) { m_bRestricted = false; }
    // Records the name, the parameter length and the caller's name, with "-" when no client
    // called, in the same shape as the event strings.
    void Execute(const char* szName, const char* szParameters, CNetMachine* pCaller) override
    {
        m_pRan->push_back(std::string(szName) + " " + std::to_string(strlen(szParameters)) + " " +
                          (pCaller ? pCaller->m_strName : "-"));
    }

private:
    // Points into the fixture's m_Ran, which is declared before m_pHost and so is destroyed after
    // the server that holds this handler.
    std::vector<std::string>* m_pRan;
};

class ServerEvents : public ::testing::Test
{
protected:
    // The event seam and the echo command are installed before Start, so the "start" event and the
    // first client's events already reach them.
    void SetUp() override
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();
        m_pServer->SetEvents(&m_Events);
        m_pServer->GetCommandHandlers().AddCommandHandler(Strong<CCommandHandler>::Adopt(new CEchoCommand(&m_Ran)),
                                                          "echo");

        ASSERT_TRUE(m_pHost->Start());
        m_usPort = m_pHost->GetPort();
    }

    void TearDown() override { m_pHost.reset(); }

    /// Commands that ran, read once the server has moved on (the main loop wrote them).
    std::vector<std::string> Ran()
    {
        // Copies under the main lock so the read never overlaps the main loop writing m_Ran.
        CLockGuard Lock(m_pServer->GetMainLock());
        return m_Ran;
    }

    CLogCapture m_Log;
    CRecordingEvents m_Events;
    std::vector<std::string> m_Ran;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    uint16_t m_usPort = 0;
};

// Only the name is set; every other connect field keeps its default.
tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

} // namespace

TEST_F(ServerEvents, AClientsWholeVisitInOrder)
{
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    ASSERT_TRUE(Ann.Chat("hello"));
    std::string strText;
    uint32_t uiValue;
    // Waiting for the relayed chat makes sure the chat was handled before the command is sent,
    // which keeps the order of events fixed.
    ASSERT_TRUE(Ann.WaitForChat(strText, uiValue));
    ASSERT_TRUE(Ann.Command("echo", "a b"));
    // The 3 is the length of the parameters "a b".
    ASSERT_TRUE(m_Events.WaitFor("command Ann echo 3"));
    // Leaves by request with the graceful reason; the server answers with a refusal that carries
    // the same reason back.
    Packet Leave(PACKET_DISCONNECT_REQUEST);
    CBinaryWriter(&Leave).WriteUInt32(DISCONNECT_GRACEFUL);
    ASSERT_TRUE(Ann.Send(Leave));
    EXPECT_EQ(Ann.WaitForRefusal(), DISCONNECT_GRACEFUL);
    ASSERT_TRUE(m_Events.WaitFor("quit Ann 6"));

    CGameClient Bob; // its arrival shows the transport's disconnect of Ann was handled as well
    ASSERT_TRUE(Bob.Join(m_usPort, Named("Bob")));
    std::vector<std::string> Expected = {"start",          "connect 127.0.0.1",  "join Ann",   "joined Ann",
                                         "chat Ann hello", "command Ann echo 3", "quit Ann 6", "connect 127.0.0.1",
                                         "join Bob",       "joined Bob"};
    EXPECT_EQ(m_Events.Events(), Expected) << "one quit for Ann, though the transport reported her leaving too";
    // The command ran once, for Ann, with the 3-character parameters.
    EXPECT_EQ(Ran(), (std::vector<std::string>{"echo 3 Ann"}));
    // A positive count shows that OnProcess was called from the server's frames.
    EXPECT_GT(m_Events.Frames(), 0u);
}

TEST_F(ServerEvents, AClientTheServerSendsAwayQuitsForTheServersReasonNotATimeOut)
{
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    {
        // The main lock keeps the server loop away from its machines while the test finds Ann's
        // slot and disconnects her.
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetMachine* pAnn = m_pServer->GetMachines().Get(Ann.m_iIndex);
        ASSERT_NE(pAnn, nullptr);
        m_pServer->DisconnectPeer(pAnn->m_pPeer, DISCONNECT_BANNED);
    }
    EXPECT_EQ(Ann.WaitForRefusal(), DISCONNECT_BANNED);
    // The quit carries the reason passed to DisconnectPeer, even though the transport later
    // reports the same peer as gone.
    EXPECT_TRUE(m_Events.WaitFor("quit Ann " + std::to_string(DISCONNECT_BANNED)));
}

TEST_F(ServerEvents, APreventedConnectSendsThePeerAwayAsKicked)
{
    m_Events.m_bPreventConnect = true;
    CGameClient Ann;
    ASSERT_TRUE(Ann.Connect(m_usPort));
    ASSERT_TRUE(Ann.SendConnect(Named("Ann"))); // asks at once, before the refusal lands
    EXPECT_EQ(Ann.WaitForRefusal(), DISCONNECT_KICKED);
    EXPECT_TRUE(m_Log.Contains("CONNECT: 127.0.0.1 revoked connection [REFUSED BY SCRIPT]"));
    // A zero wait checks only packets that have already arrived; an acceptance would be there
    // before the refusal.
    EXPECT_FALSE(Ann.Receives(PACKET_CONNECTION_ACCEPTED, 0));

    m_Events.m_bPreventConnect = false;
    CGameClient Bob;
    ASSERT_TRUE(Bob.Admit(m_usPort, Named("Bob")));
    EXPECT_EQ(Bob.m_iIndex, 0) << "the refused peer never took a slot";
}

TEST_F(ServerEvents, PreventedChatAndCommandsGoNoFurther)
{
    CGameClient Ann, Bob;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    ASSERT_TRUE(Bob.Join(m_usPort, Named("Bob")));

    m_Events.m_bPreventChat = true;
    ASSERT_TRUE(Ann.Chat("hidden"));
    // Waiting for the event makes sure the prevented chat was handled before the flag is cleared;
    // otherwise the server could read the cleared flag.
    ASSERT_TRUE(m_Events.WaitFor("chat Ann hidden"));
    m_Events.m_bPreventChat = false;
    ASSERT_TRUE(Ann.Chat("shown"));
    std::string strText;
    uint32_t uiValue;
    // Bob's first relayed chat is the second line, so the first line was dropped.
    ASSERT_TRUE(Bob.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText, "Ann: shown") << "the prevented line was never relayed";
    EXPECT_FALSE(m_Log.Contains("Ann: hidden"));

    m_Events.m_bPreventCommand = true;
    ASSERT_TRUE(Ann.Command("echo", "prevented"));
    // The 9 is the length of "prevented".
    ASSERT_TRUE(m_Events.WaitFor("command Ann echo 9"));
    m_Events.m_bPreventCommand = false;
    // Both lengths raise the command event, but only the 255-character parameter text reaches the
    // echo command, as the final expectation shows.
    ASSERT_TRUE(Ann.Command("echo", std::string(256, 'p')));
    ASSERT_TRUE(Ann.Command("echo", std::string(255, 'p')));
    ASSERT_TRUE(m_Events.WaitFor("command Ann echo 255"));
    EXPECT_TRUE(m_Events.WaitFor("command Ann echo 256")) << "long parameters still raise the event";
    EXPECT_EQ(Ran(), (std::vector<std::string>{"echo 255 Ann"}))
        << "neither the prevented command nor 256 characters of parameters reach the command system";
}

TEST_F(ServerEvents, AClientWhoseDataHasNoWireEncodingIsLeftOutOfTheClientListNotCutShortInIt)
{
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    {
        // A script may keep an object in a client's data; clients cannot be told about it.
        CLockGuard Lock(m_pServer->GetMainLock());
        // The value is an object, the console client, which has no encoding that could be written
        // into a packet.
        CArgumentObject Value(m_pServer->GetConsoleClient());
        ASSERT_TRUE(m_pServer->GetMachines().Get(Ann.m_iIndex)->SetData("who", &Value, false));
    }

    CGameClient Bob;
    ASSERT_TRUE(Bob.Admit(m_usPort, Named("Bob")));
    tReceivedPacket List;
    // The list body begins with a count and a limit, each a 16-bit integer, followed by count
    // records.
    ASSERT_TRUE(Bob.m_Net.WaitForPacket(PACKET_CLIENT_LIST, WAIT_MS, &List));
    CMemoryStream Body(List.m_Body.data(), List.m_Body.size());
    CBinaryReader Reader(&Body);
    uint16_t usCount = 0, usLimit = 0;
    ASSERT_TRUE(Reader.ReadUInt16(usCount) && Reader.ReadUInt16(usLimit));
    std::vector<std::string> Names;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        tClientEntry Entry;
        ASSERT_TRUE(ReadClientEntry(Reader, Entry)) << "record " << i << " of " << usCount;
        // No record carries data items, so Ann's object value is not written into any entry.
        EXPECT_EQ(Entry.m_usDataCount, 0) << Entry.m_strName;
        Names.push_back(Entry.m_strName);
    }
    // Ann is absent, while Bob and Console are listed.
    EXPECT_EQ(Names, (std::vector<std::string>{"Bob", "Console"}));
    EXPECT_EQ(Body.Tell(), Body.GetLength()) << "every byte of the list belongs to a counted record";
}
