// The same game mode and the same broken resources in every script language
// the server runs, in the real server binary: a command answered in chat, a
// network event both ways, a timer, a stop that takes the handlers away, and
// scripts that do not compile, raise an error or never end, after which the
// server still runs. A language is one row of scripts and of the texts its
// reports are recognised by.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentValues.h"
#include "GameClient.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace LumenTest;

namespace
{

struct SLanguageRow
{
    const char* m_szName;
    /// The language attribute of the script elements and the scripts' file extension.
    const char* m_szLanguage;
    const char* m_szExtension;
    /// Greets "greet" commands in chat, answers "ping" with "pong" (its value plus one), says "timer says
    /// tick" from a timer and "game mode up" when it starts.
    const char* m_szGameMode;
    /// Does not compile (on line 1).
    const char* m_szSyntaxError;
    /// Prints "before", then raises "boom" on line 2.
    const char* m_szThrower;
    /// Adds a command "spin" whose handler never ends (on line 1).
    const char* m_szSpinner;
    /// What the log shows for the three, after the resource's folder ("/resources/<name>/").
    const char* m_szSyntaxReport;
    const char* m_szThrowReport;
    const char* m_szSpinReport;
};

const SLanguageRow g_rgLanguages[] = {
    {
        "Lua",
        "lua",
        "lua",
        R"(
print("game mode up")
addCommandHandler("greet", function(command, parameters, client)
    print("greet " .. parameters)
    messageClient("hello " .. parameters, client)
end)
addNetworkHandler("ping", function(client, value)
    triggerNetworkEvent("pong", client, value + 1)
end)
setTimeout(function(word) print("timer says " .. word) end, 50, "tick")
)",
        "local x = = 1\n",
        "print('before')\nerror('boom')\n",
        "addCommandHandler('spin', function() while true do end end)\n",
        "main.lua:1:",
        "main.lua:2: boom",
        "main.lua:1:",
    },
    {
        "Squirrel",
        "squirrel",
        "nut",
        R"(
print("game mode up");
addCommandHandler("greet", function(command, parameters, client) {
    print("greet " + parameters);
    messageClient("hello " + parameters, client);
});
addNetworkHandler("ping", function(client, value) {
    triggerNetworkEvent("pong", client, value + 1);
});
setTimeout(function(word) { print("timer says " + word); }, 50, "tick");
)",
        "local x = = 1;\n",
        "print(\"before\");\nthrow \"boom\";\n",
        "addCommandHandler(\"spin\", function(command, parameters, client) { while (true) {} });\n",
        "main.nut' (Ln:1",
        "main.nut line [2]",
        "main.nut line [1]",
    },
    {
        "JavaScript",
        "javascript",
        "js",
        R"(
console.log("game mode up");
addCommandHandler("greet", (command, parameters, client) => {
    console.log("greet " + parameters);
    messageClient("hello " + parameters, client);
});
addNetworkHandler("ping", (client, value) => {
    triggerNetworkEvent("pong", client, value + 1);
});
setTimeout(word => console.log("timer says " + word), 50, "tick");
)",
        "let x = = 1;\n",
        "console.log('before');\nthrow new Error('boom');\n",
        "addCommandHandler('spin', () => { for (;;) {} });\n",
        "main.js Line: 1",
        "main.js Line: 2",
        "main.js Line: 1",
    },
};

class CLanguageServer
{
public:
    CLanguageServer(const SLanguageRow& Row, const std::string& strKeys) : m_Row(Row), m_strKeys(strKeys)
    {
        std::filesystem::copy_file(SERVER_BINARY, m_Dir.Path() / "server");
    }
    void AddResource(const std::string& strName, const char* szScript)
    {
        std::string strFile = std::string("main.") + m_Row.m_szExtension;
        m_Dir.WriteFile("resources/" + strName + "/meta.xml", "<meta><script src=\"" + strFile +
                                                                  "\" type=\"server\" language=\"" +
                                                                  m_Row.m_szLanguage + "\"/></meta>");
        m_Dir.WriteFile("resources/" + strName + "/" + strFile, szScript);
    }
    bool Start()
    {
        m_Dir.WriteFile("server.xml", "<config>\n" + m_strKeys +
                                          "<logpath>.</logpath>\n<serverquery>false</serverquery>\n"
                                          "<httpserver>false</httpserver>\n</config>\n");
        m_pProcess = std::make_unique<CServerProcess>((m_Dir.Path() / "server").string(), m_Dir.Path(),
                                                      std::vector<std::string>{"-port", "0"});
        m_usPort = m_pProcess->WaitForListeningPort();
        return m_usPort != 0;
    }
    void Console(const std::string& strLine) { m_pProcess->Send(strLine + "\n"); }
    bool WaitFor(const std::string& strText) { return m_pProcess->WaitFor(strText); }
    const std::string& Output() { return m_pProcess->Output(); }

    const SLanguageRow& m_Row;
    std::string m_strKeys;
    CTempDirectory m_Dir;
    std::unique_ptr<CServerProcess> m_pProcess;
    uint16_t m_usPort = 0;
};

tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

/// A client's network event: the name, then the values through the engine's codec.
class CEventPacket : public Packet
{
public:
    CEventPacket(const std::string& strName, const CArgumentArray& Values) : Packet(PACKET_NETWORK_EVENT)
    {
        CBinaryWriter(this).WriteString(strName);
        Values.Write(this);
    }
};

/// Failures name the language, not the row's bytes.
void PrintTo(const SLanguageRow& Row, std::ostream* pStream)
{
    *pStream << Row.m_szName;
}

class LanguageEndToEnd : public testing::TestWithParam<SLanguageRow>
{
};

TEST_P(LanguageEndToEnd, AGameModeAnswersClientsUntilItStops)
{
    const SLanguageRow& Row = GetParam();
    CLanguageServer Server(Row, "<resources><resource src=\"mode\"/></resources>\n");
    Server.AddResource("mode", Row.m_szGameMode);
    ASSERT_TRUE(Server.Start()) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("game mode up")) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("timer says tick")) << Server.Output();

    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(Server.m_usPort, Named("Ann")));
    ASSERT_TRUE(Ann.Command("greet", "world"));
    std::string strText;
    uint32_t uiColour;
    ASSERT_TRUE(Ann.WaitForChat(strText, uiColour)) << Server.Output();
    EXPECT_EQ(strText, "hello world");

    CArgumentArray Values;
    Values.AddNumber(int32_t{41});
    ASSERT_TRUE(Ann.Send(CEventPacket("ping", Values)));
    tReceivedPacket Event;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_NETWORK_EVENT, WAIT_MS, &Event)) << Server.Output();
    auto pBody = Strong<CMemoryStream>::Adopt(new CMemoryStream(Event.m_Body.data(), Event.m_Body.size()));
    std::string strName;
    CArgumentArray Received;
    ASSERT_TRUE(CBinaryReader(pBody.Get()).ReadString(strName) && Received.Read(pBody.Get()));
    EXPECT_EQ(strName, "pong");
    ASSERT_EQ(Received.GetCount(), 1u);
    int64_t iValue = 0;
    ASSERT_TRUE(Received.Get(0)->IsNumber());
    Received.Get(0)->ToNumber(iValue);
    EXPECT_EQ(iValue, 42);

    Server.Console("stop mode");
    ASSERT_TRUE(Server.WaitFor("Stopped resource mode"));
    // The command went with the resource: the client's command now reaches nothing.
    ASSERT_TRUE(Ann.Command("greet", "again"));
    Server.Console("start mode");
    ASSERT_TRUE(Server.WaitFor("Started resource mode"));
    // The restarted mode's own handler answers; the old one never ran again.
    ASSERT_TRUE(Ann.Command("greet", "back"));
    ASSERT_TRUE(Ann.WaitForChat(strText, uiColour)) << Server.Output();
    EXPECT_EQ(strText, "hello back");
    EXPECT_EQ(CountOf(Server.Output(), "greet again"), 0u);
    EXPECT_EQ(CountOf(Server.Output(), "greet back"), 1u);
    EXPECT_EQ(CountOf(Server.Output(), "game mode up"), 2u);
}

TEST_P(LanguageEndToEnd, BrokenAndRunawayScriptsAreReportedAndTheServerStaysUp)
{
    const SLanguageRow& Row = GetParam();
    CLanguageServer Server(Row, "<scripttimeout>1</scripttimeout>\n");
    Server.AddResource("syntax", Row.m_szSyntaxError);
    Server.AddResource("thrower", Row.m_szThrower);
    Server.AddResource("spinner", Row.m_szSpinner);
    ASSERT_TRUE(Server.Start()) << Server.Output();

    Server.Console("start syntax");
    EXPECT_TRUE(Server.WaitFor(std::string("/resources/syntax/") + Row.m_szSyntaxReport)) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("Failed to start resource syntax"));
    Server.Console("start thrower");
    EXPECT_TRUE(Server.WaitFor("before"));
    EXPECT_TRUE(Server.WaitFor(std::string("/resources/thrower/") + Row.m_szThrowReport)) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("START: Resource thrower failed to load!"));

    Server.Console("start spinner");
    ASSERT_TRUE(Server.WaitFor("Started resource spinner"));
    Server.Console("spin");
    EXPECT_TRUE(Server.WaitFor(std::string("/resources/spinner/") + Row.m_szSpinReport)) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("script stopped after running for more than 1000 ms"));
    // The stopped handler's second counts towards its resource.
    Server.Console("scripttime");
    EXPECT_TRUE(Server.WaitFor("spinner: 0.0, 0.0, 1")) << Server.Output();

    Server.Console("stopall");
    EXPECT_TRUE(Server.WaitFor("Stopped 1 resources")) << Server.Output();
    Server.Console("quit");
    EXPECT_EQ(Server.m_pProcess->WaitForExit(), 0) << Server.Output();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageEndToEnd, testing::ValuesIn(g_rgLanguages),
                         [](const testing::TestParamInfo<SLanguageRow>& Info) { return Info.param.m_szName; });

} // namespace
