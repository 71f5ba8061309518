// The server's own script functions through the reflection tree, against a
// server built in this process: what the namespace "server" reads and
// changes, the bans, the class "Client" and the functions that find clients,
// and (over ENet on loopback) what clients receive when scripts change the
// server's name or send a message.
#include "Engine/Core/Error.h"
#include "Engine/Core/Lockable.h"
#include "Engine/Data/DefineHandlers.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentTestUtil.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Multiplayer/NetObject.h"
#include "Server/GTAServer.h"
#include "Server/ServerNatives.h"
#include "Server/StartupFiles.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Lumen3D;
using LumenTest::CInProcessServer;
using namespace LumenTest;

namespace
{

/// The outcome of a native call as text: the result's value, "ok" without one, or "error: <message>".
struct tOutcome
{
    // False when the native failed; m_strText then holds "error: " followed by the recorded
    // message.
    bool m_bOk = false;
    std::string m_strText;
    // Keeps the returned argument alive so a test can inspect objects and arrays beyond the text.
    Strong<CArgument> m_pResult;
};

class ServerNatives : public ::testing::Test
{
protected:
    // The natives are registered against the server before it starts. The start-up config sets the
    // name "First" and 7 players, which the first test reads back.
    void SetUp() override
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();
        RegisterServerFunctions(&m_Scripting, m_pServer);
        RegisterBanFunctions(&m_Scripting, m_pServer);
        m_pClientClass = RegisterClientFunctions(&m_Scripting, m_pServer);

        ASSERT_TRUE(m_pHost->Start("<servername>First</servername><maxplayers>7</maxplayers>"));
        m_usPort = m_pHost->GetPort();
    }

    void TearDown() override { m_pHost.reset(); }

    /// Calls a function, a property getter ("get name") or setter ("set name") as the main thread would.
    tOutcome Call(const std::string& strWhat, CArgumentArray* pArguments = nullptr, CBaseObject* pThis = nullptr)
    {
        // Held for the whole call, so the natives run while the server loop is kept out, as they
        // would on the main thread.
        CLockGuard Lock(m_pServer->GetMainLock());
        // An empty array is used when none is given, so a native sees zero arguments rather than
        // no array.
        auto pNone = Strong<CArgumentArray>::Adopt(new CArgumentArray());
        CArgumentArray& Arguments = pArguments ? *pArguments : *pNone;
        const ScriptFunction* pFunction = nullptr;
        void* pUserData = nullptr;
        // Drops a leading "get " or "set ", so "get server.name" becomes "server.name". With no
        // space, find gives npos, and npos + 1 wraps to 0, which keeps the whole string.
        std::string strName = strWhat.substr(strWhat.find(' ') + 1);
        ReflectedNamespace* pNamespace = m_Scripting.GetRoot();
        // 7 is the length of "server.", so "server.name" is looked up as "name" in that namespace.
        if (strName.starts_with("server."))
        {
            pNamespace = pNamespace->FindNamespace("server");
            strName = strName.substr(7);
        }
        if (strWhat.starts_with("get ") || strWhat.starts_with("set "))
        {
            // With a this, the name is looked up on the Client class instead of a namespace, so
            // "get name" with a client reads that client's name.
            ReflectedProperty* pProperty =
                pThis ? m_pClientClass->GetProperty(strName) : pNamespace->FindProperty(strName);
            // The first letter chooses: 'g' from "get " takes the getter, and anything else takes
            // the setter.
            pFunction = strWhat[0] == 'g' ? &pProperty->m_Getter : &pProperty->m_Setter;
            pUserData = pProperty->m_pUserData;
        }
        else
        {
            ReflectedFunction* pReflected =
                pThis ? m_pClientClass->GetFunction(strName) : pNamespace->FindFunction(strName);
            pFunction = &pReflected->m_Function;
            pUserData = pReflected->m_pUserData;
        }
        CNativeState State(&m_Scripting, nullptr, &Arguments, pThis);
        tOutcome Outcome;
        // The count passed is the array's size, which is 0 when no arguments are given.
        Outcome.m_bOk = pFunction->Call(&State, static_cast<int>(Arguments.GetCount()), pUserData);
        if (!Outcome.m_bOk)
        {
            // The text comes from the last error the native recorded, for example "error: index
            // out of bounds".
            Outcome.m_strText = std::string("error: ") + GetLastErrorText();
            return Outcome;
        }
        Outcome.m_pResult = State.GetReturnArgument();
        const CArgument* pResult = Outcome.m_pResult.Get();
        // Strings, integers and booleans are turned into their values; any other result is shown
        // by its type name from GetArgumentTypeName.
        if (pResult == nullptr)
            Outcome.m_strText = "ok";
        else if (pResult->GetType() == ARGUMENT_STRING)
            Outcome.m_strText = static_cast<const CArgumentString*>(pResult)->GetString();
        else if (pResult->GetType() == ARGUMENT_INTEGER)
            Outcome.m_strText = std::to_string(static_cast<const CArgumentInteger*>(pResult)->m_Value);
        else if (pResult->GetType() == ARGUMENT_BOOLEAN)
            Outcome.m_strText = static_cast<const CArgumentBoolean*>(pResult)->m_bValue ? "true" : "false";
        else
            Outcome.m_strText = GetArgumentTypeName(pResult->GetType());
        return Outcome;
    }

    // Gives the text alone, for checks that need no access to the result object.
    std::string Text(const std::string& strWhat, CArgumentArray* pArguments = nullptr, CBaseObject* pThis = nullptr)
    {
        return Call(strWhat, pArguments, pThis).m_strText;
    }

    CNetMachine* ClientIn(int32_t iSlot)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        return m_pServer->GetMachines().Get(iSlot);
    }

    CLogCapture m_Log;
    CScripting m_Scripting;
    // Filled by RegisterClientFunctions; Call uses it for every lookup made with a this.
    ReflectedClass* m_pClientClass = nullptr;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    uint16_t m_usPort = 0;
};

tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

/// Waits for a packet whose body is one string; the string.
std::string NextString(CGameClient& Client, uint32_t uiId)
{
    // Returns "(none)" when nothing arrives within WAIT_MS and "(unreadable)" when the body is not
    // one string, so a failure shows in the compared text instead of ending the test.
    tReceivedPacket Received;
    if (!Client.m_Net.WaitForPacket(uiId, WAIT_MS, &Received))
        return "(none)";
    CMemoryStream Body(Received.m_Body.data(), Received.m_Body.size());
    std::string strText;
    return CBinaryReader(&Body).ReadString(strText) ? strText : "(unreadable)";
}

} // namespace

TEST_F(ServerNatives, TheServerNamespaceReadsAndChangesTheServer)
{
    EXPECT_EQ(Text("get server.name"), "First");
    EXPECT_EQ(Text("get server.maxClients"), "7");
    EXPECT_EQ(Text("get server.game"), "1");
    EXPECT_EQ(Text("get server.port"), std::to_string(m_usPort)) << "the port listened on, not the 0 asked for";

    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    // Reads the name packet sent on join, so the next read sees the change made by the script.
    EXPECT_EQ(NextString(Ann, PACKET_SERVER_NAME), "First") << "sent while joining";
    Args Name;
    // 70 characters are set; the getter returns only 63, and clients receive the shortened name
    // too.
    Name.Str(std::string(70, 'n').c_str());
    EXPECT_EQ(Text("set server.name", &Name.Get()), "ok");
    EXPECT_EQ(Text("get server.name"), std::string(63, 'n')) << "at most 63 characters are kept";
    EXPECT_EQ(NextString(Ann, PACKET_SERVER_NAME), std::string(63, 'n'));
    Args Mode;
    Mode.Str("Racing");
    EXPECT_EQ(Text("set server.gameMode", &Mode.Get()), "ok");
    EXPECT_EQ(Text("get server.gameMode"), "Racing");
    NextString(Ann, PACKET_GAME_MODE); // the one sent while joining
    EXPECT_EQ(NextString(Ann, PACKET_GAME_MODE), "Racing");

    // Shutdown only requests a quit, so the server is still there to report the flag and the log
    // line.
    EXPECT_EQ(Text("server.shutdown"), "ok");
    EXPECT_TRUE(m_pServer->IsQuitRequested());
    EXPECT_TRUE(m_Log.Contains("Script requested server shutdown!"));
}

TEST_F(ServerNatives, MessagesAreLimeUnlessAColourIsGivenAndReachWhoTheySay)
{
    CGameClient Ann, Bob;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    ASSERT_TRUE(Bob.Join(m_usPort, Named("Bob")));
    Args All;
    All.Str("to all");
    EXPECT_EQ(Text("message", &All.Get()), "ok");
    Args ToBob;
    // Bob is passed as an object together with an explicit colour. The plain message to all
    // carries the default colour checked below.
    ToBob.Str("to Bob").Object(ClientIn(Bob.m_iIndex)).Int(0x11223344);
    EXPECT_EQ(Text("messageClient", &ToBob.Get()), "ok");
    Args ButBob;
    ButBob.Str("not Bob").Object(ClientIn(Bob.m_iIndex));
    EXPECT_EQ(Text("messageAllExcept", &ButBob.Get()), "ok");

    std::string strText;
    uint32_t uiValue;
    // Bob receives the message to all first and then his own message, in the order the scripts
    // sent them.
    ASSERT_TRUE(Bob.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText + "/" + std::to_string(uiValue), "to all/" + std::to_string(0xFF00FF00u));
    ASSERT_TRUE(Bob.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText + "/" + std::to_string(uiValue), "to Bob/" + std::to_string(0x11223344u));
    ASSERT_TRUE(Ann.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText, "to all");
    ASSERT_TRUE(Ann.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText, "not Bob") << "Ann never got Bob's message";
    EXPECT_FALSE(Bob.WaitForChat(strText, uiValue, 300)) << "Bob was left out";

    Args NotAClient;
    NotAClient.Str("x").Str("y");
    // A string in the place of a Client fails on argument 2, counting from 1.
    EXPECT_EQ(Text("messageClient", &NotAClient.Get()), "error: Expected Client for argument 2");
}

TEST_F(ServerNatives, BansLastAsLongAsTheScriptSays)
{
    // Builds an argument list with a single address string; a duration is added with Int where a
    // case needs one.
    auto Address = [](const char* sz)
    {
        Args A;
        A.Str(sz);
        return A;
    };
    Args Forever = Address("10.0.0.1");
    EXPECT_EQ(Text("server.banIP", &Forever.Get()), "ok");
    Args Short = Address("10.0.0.2");
    // A 1 ms ban, which has expired after the 20 ms sleep below.
    Short.Int(1);
    EXPECT_EQ(Text("server.banIP", &Short.Get()), "ok");
    Args Negative = Address("10.0.0.3");
    Negative.Int(-5);
    EXPECT_EQ(Text("server.banIP", &Negative.Get()), "error: duration must not be negative");

    EXPECT_EQ(Text("server.isIPBanned", &Address("10.0.0.1").Get()), "true");
    EXPECT_EQ(Text("server.isIPBanned", &Address("10.0.0.1 ").Get()), "false") << "addresses match exactly";
    usleep(20000);
    EXPECT_EQ(Text("server.isIPBanned", &Address("10.0.0.2").Get()), "false") << "a millisecond has passed";
    EXPECT_EQ(Text("server.isIPBanned", &Address("10.0.0.3").Get()), "false");
    // Unbanning reports whether a ban was removed: true the first time, false once the ban is
    // gone.
    EXPECT_EQ(Text("server.unbanIP", &Address("10.0.0.1").Get()), "true");
    EXPECT_EQ(Text("server.unbanIP", &Address("10.0.0.1").Get()), "false");
    Args Again = Address("10.0.0.4");
    // The result is not checked; this ban only gives unbanAllIPs something to clear.
    Text("server.banIP", &Again.Get());
    EXPECT_EQ(Text("server.unbanAllIPs"), "ok");
    EXPECT_EQ(Text("server.isIPBanned", &Address("10.0.0.4").Get()), "false");
}

TEST_F(ServerNatives, ClientsAreFoundAsScriptsExpect)
{
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    CGameClient Late; // admitted but never ready: not among the clients yet
    ASSERT_TRUE(Late.Admit(m_usPort, Named("Late")));
    CNetMachine* pConsole = ClientIn(CNetMachines::CONSOLE_INDEX);
    CNetMachine* pAnn = ClientIn(Ann.m_iIndex);
    ASSERT_NE(pConsole, nullptr);
    ASSERT_NE(pAnn, nullptr);

    tOutcome Clients = Call("getClients");
    ASSERT_TRUE(Clients.m_bOk);
    auto* pList = static_cast<CArgumentArray*>(Clients.m_pResult.Get());
    ASSERT_EQ(pList->GetCount(), 1u) << "the console and clients still joining are left out";
    EXPECT_EQ(static_cast<CArgumentObject*>(pList->Get(0))->GetObject(), pAnn);

    auto Index = [](int32_t i)
    {
        Args A;
        A.Int(i);
        return A;
    };
    // Ann's own slot yields an object.
    EXPECT_EQ(Call("getClient", &Index(Ann.m_iIndex).Get()).m_pResult->IsObject(), true);
    EXPECT_EQ(Text("getClient", &Index(255).Get()), "null") << "the console is no client";
    // 256 and -1 lie outside the slot range and fail, while 255 lies inside it and gives null.
    EXPECT_EQ(Text("getClient", &Index(256).Get()), "error: index out of bounds");
    EXPECT_EQ(Text("getClient", &Index(-1).Get()), "error: index out of bounds");
    tOutcome Console = Call("getConsole");
    ASSERT_TRUE(Console.m_pResult && Console.m_pResult->IsObject());
    EXPECT_EQ(static_cast<CArgumentObject*>(Console.m_pResult.Get())->GetObject(), pConsole);
    tOutcome Local = Call("get localClient");
    // On the server, localClient is the console, while localPlayer gives null.
    EXPECT_EQ(static_cast<CArgumentObject*>(Local.m_pResult.Get())->GetObject(), pConsole);
    EXPECT_EQ(Text("get localPlayer"), "null");

    EXPECT_EQ(Text("get name", nullptr, pAnn), "Ann");
    EXPECT_EQ(Text("get index", nullptr, pAnn), std::to_string(Ann.m_iIndex));
    EXPECT_EQ(Text("get ip", nullptr, pAnn), "127.0.0.1");
    EXPECT_EQ(Text("get console", nullptr, pConsole), "true");
    EXPECT_EQ(Text("get ping", nullptr, pConsole), "0");
    // Only the console is refused; AKickedClientIsToldItWasKicked makes the same call on a client,
    // and it succeeds.
    EXPECT_EQ(Text("disconnect", nullptr, pConsole), "error: Cannot disconnect the console");
}

TEST_F(ServerNatives, ClientDataAndRightsTellEveryoneOnlyWhenAsked)
{
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    CNetMachine* pAnn = ClientIn(Ann.m_iIndex);

    Args Key;
    Key.Str("score");
    // A key that is missing reads as undefined rather than causing an error.
    EXPECT_EQ(Text("getData", &Key.Get(), pAnn), "undefined");
    Args Quiet;
    // A third argument of false keeps the value on the server. When it is left out, as in Loud,
    // the change is sent to the client.
    Quiet.Str("score").Int(5).Bool(false);
    EXPECT_EQ(Text("setData", &Quiet.Get(), pAnn), "ok");
    EXPECT_EQ(Text("getData", &Key.Get(), pAnn), "5");
    EXPECT_FALSE(Ann.Receives(PACKET_CLIENT_DATA, 300)) << "not replicated when asked not to";
    Args Loud;
    Loud.Str("score").Int(6);
    EXPECT_EQ(Text("setData", &Loud.Get(), pAnn), "ok");
    EXPECT_TRUE(Ann.Receives(PACKET_CLIENT_DATA, WAIT_MS));
    Args Missing;
    Missing.Str("score");
    // Without a value, setData fails on argument 2.
    EXPECT_EQ(Text("setData", &Missing.Get(), pAnn), "error: Expected value for argument 2");
    EXPECT_EQ(Text("removeData", &Key.Get(), pAnn), "ok");
    EXPECT_EQ(Text("getData", &Key.Get(), pAnn), "undefined");

    Args Same;
    Same.Bool(false);
    // Ann is not an administrator yet, so setting false again changes nothing.
    EXPECT_EQ(Text("set administrator", &Same.Get(), pAnn), "ok");
    EXPECT_FALSE(Ann.Receives(PACKET_CLIENT_FLAGS, 300)) << "the same value again sends nothing";
    Args Admin;
    Admin.Bool(true);
    EXPECT_EQ(Text("set administrator", &Admin.Get(), pAnn), "ok");
    EXPECT_TRUE(Ann.Receives(PACKET_CLIENT_FLAGS, WAIT_MS));
    EXPECT_EQ(Text("get administrator", nullptr, pAnn), "true");
}

TEST_F(ServerNatives, AKickedClientIsToldItWasKicked)
{
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    EXPECT_EQ(Text("disconnect", nullptr, ClientIn(Ann.m_iIndex)), "ok");
    // 13 is the value of DISCONNECT_KICKED, as ScriptsSeeTheServersCodesUnderTheirNames checks.
    EXPECT_EQ(Ann.WaitForRefusal(), 13) << "kicked unless the script names a reason";
}

TEST(ServerConstants, ScriptsSeeTheServersCodesUnderTheirNames)
{
    CDefineHandlers Defines;
    RegisterServerConstants(&Defines);
    // Samples from each group of constants. The two element codes are compared with the engine's
    // own values, not with literal numbers.
    const std::pair<const char*, int32_t> EXPECTED[] = {
        {"SERVER_VERSION_MINOR", 7},      {"GAME_GTA_IV_EFLC", 5},   {"GAME_MAFIA_ONE_DE", 13},
        {"CHAT_TYPE_DEBUG", 3},           {"INVALID_CLIENT_ID", -1}, {"DISCONNECT_KICKED", 13},
        {"DISCONNECT_ANTICHEAT", 14},     {"DISCONNECT_TIMEOUT", 0}, {"ELEMENT_ELEMENT", ELEMENT_ELEMENT},
        {"ELEMENT_DUMMY", ELEMENT_DUMMY},
    };
    // Each name must exist and hold the signed value given. A missing name stops the test and
    // names itself in the message.
    for (const auto& [szName, iValue] : EXPECTED)
    {
        const CDefineHandlers::Definition* pDefinition = Defines.Find(szName);
        ASSERT_NE(pDefinition, nullptr) << szName;
        EXPECT_EQ(pDefinition->GetSigned(), iValue) << szName;
    }
    // 35 of the server's own, 13 element type codes (the marker's has no name).
    EXPECT_EQ(Defines.GetDefinitions().size(), 48u);
}
