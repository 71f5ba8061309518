// Resources in the real server written in JavaScript, as a table with a row per
// language: a command answered in chat, a network event both ways, a timer, a
// stop that takes the handlers away, and broken and runaway scripts reported
// with their file and line while the server stays up.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentString.h"
#include "GameClient.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// One language's scripts for the cases, and where its errors say they happened.
struct SLanguage
{
    const char* m_szName;
    const char* m_szLanguage; // the meta.xml attribute
    const char* m_szFile;
    const char* m_szGameMode;
    const char* m_szSyntaxError;
    const char* m_szThrower; // logs "before", then fails on line 2 with "boom"
    const char* m_szSpinner; // a command "spin" that never returns
};

const SLanguage g_JavaScript = {
    "JavaScript",
    "javascript",
    "main.js",
    R"(
addEventHandler("OnResourceStart", (event, resource) => console.log("mode started: " + resource.name));
addCommandHandler("greet", (command, parameters, client) => {
    messageClient("hello " + parameters, client);
});
addNetworkHandler("ping", (client, word) => {
    console.log("ping " + word + " from client " + (client !== null));
    triggerNetworkEvent("pong", client, word + "!");
});
setTimeout(word => console.log("timer says " + word), 50, "tick");
)",
    "let x = = 1;\n",
    "console.log('before');\nthrow new Error('boom');\n",
    "addCommandHandler('spin', () => { for (;;) {} });\n",
};

/// A copy of the server binary in its own folder, so that its "/resources" is the test's.
class CResourceServer
{
public:
    CResourceServer(const SLanguage& Language, const std::string& strKeys) : m_Language(Language), m_strKeys(strKeys)
    {
        std::filesystem::copy_file(SERVER_BINARY, m_Dir.Path() / "server");
    }
    void AddResource(const std::string& strName, const std::string& strScript)
    {
        m_Dir.WriteFile("resources/" + strName + "/meta.xml",
                        "<meta><script src=\"" + std::string(m_Language.m_szFile) + "\" type=\"server\" language=\"" +
                            m_Language.m_szLanguage + "\"/></meta>");
        m_Dir.WriteFile("resources/" + strName + "/" + m_Language.m_szFile, strScript);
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
    /// Where an error in a resource's script is reported ("File: /resources/x/main.js Line: 2").
    std::string Where(const std::string& strResource, int iLine) const
    {
        return "File: /resources/" + strResource + "/" + m_Language.m_szFile + " Line: " + std::to_string(iLine);
    }
    void Console(const std::string& strLine) { m_pProcess->Send(strLine + "\n"); }
    bool WaitFor(const std::string& strText) { return m_pProcess->WaitFor(strText); }
    const std::string& Output() { return m_pProcess->Output(); }

    const SLanguage& m_Language;
    CTempDirectory m_Dir;
    std::string m_strKeys;
    std::unique_ptr<CServerProcess> m_pProcess;
    uint16_t m_usPort = 0;
};

tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

class CNetworkEventPacket : public Packet
{
public:
    CNetworkEventPacket(const std::string& strName, const std::string& strWord) : Packet(PACKET_NETWORK_EVENT)
    {
        CBinaryWriter(this).WriteString(strName);
        CArgumentArray Values;
        Values.AddString(strWord.c_str());
        Values.Write(this);
    }
};

class LanguageEndToEnd : public ::testing::TestWithParam<const SLanguage*>
{
};

TEST_P(LanguageEndToEnd, AGameModeAnswersClientsAndItsStopTakesItsHandlersAway)
{
    CResourceServer Server(*GetParam(), "<resources><resource src=\"mode\"/></resources>\n");
    Server.AddResource("mode", GetParam()->m_szGameMode);
    ASSERT_TRUE(Server.Start()) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("mode started: mode")) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("timer says tick")) << Server.Output();

    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(Server.m_usPort, Named("Ann")));
    // A command answered in chat.
    ASSERT_TRUE(Ann.Command("greet", "there"));
    std::string strText;
    uint32_t uiColour = 0;
    ASSERT_TRUE(Ann.WaitForChat(strText, uiColour)) << Server.Output();
    EXPECT_EQ(strText, "hello there");
    // A network event from the client reaches the handler, which answers the client.
    ASSERT_TRUE(Ann.Send(CNetworkEventPacket("ping", "marco")));
    ASSERT_TRUE(Server.WaitFor("ping marco from client true")) << Server.Output();
    tReceivedPacket Pong;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_NETWORK_EVENT, WAIT_MS, &Pong));
    CMemoryStream Body(Pong.m_Body.data(), Pong.m_Body.size());
    std::string strName;
    CArgumentArray Values;
    ASSERT_TRUE(CBinaryReader(&Body).ReadString(strName) && Values.Read(&Body));
    EXPECT_EQ(strName, "pong");
    ASSERT_EQ(Values.GetCount(), 1u);
    ASSERT_EQ(Values.Get(0)->GetType(), ARGUMENT_STRING);
    EXPECT_EQ(static_cast<const CArgumentString*>(Values.Get(0))->GetView(), "marco!");

    // The stop takes the command and the network handler away; a new start brings them back.
    Server.Console("stop mode");
    ASSERT_TRUE(Server.WaitFor("Stopped resource mode"));
    ASSERT_TRUE(Ann.Command("greet", "again"));
    ASSERT_TRUE(Ann.Send(CNetworkEventPacket("ping", "gone")));
    Server.Console("start mode");
    ASSERT_TRUE(Server.WaitFor("Started resource mode"));
    ASSERT_TRUE(Ann.Command("greet", "back"));
    ASSERT_TRUE(Ann.WaitForChat(strText, uiColour)) << Server.Output();
    EXPECT_EQ(strText, "hello back");
    EXPECT_EQ(CountOf(Server.Output(), "ping gone"), 0u);
    EXPECT_EQ(CountOf(Server.Output(), "mode started: mode"), 2u);
    Server.Console("quit");
    EXPECT_EQ(Server.m_pProcess->WaitForExit(), 0) << Server.Output();
}

TEST_P(LanguageEndToEnd, BrokenAndRunawayScriptsAreReportedAndTheServerStaysUp)
{
    CResourceServer Server(*GetParam(), "<scripttimeout>1</scripttimeout>\n");
    Server.AddResource("syntax", GetParam()->m_szSyntaxError);
    Server.AddResource("thrower", GetParam()->m_szThrower);
    Server.AddResource("spinner", GetParam()->m_szSpinner);
    ASSERT_TRUE(Server.Start()) << Server.Output();

    Server.Console("start syntax");
    EXPECT_TRUE(Server.WaitFor(Server.Where("syntax", 1))) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("Failed to start resource syntax"));
    Server.Console("start thrower");
    EXPECT_TRUE(Server.WaitFor("boom")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor(Server.Where("thrower", 2))) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("START: Resource thrower failed to load!"));

    Server.Console("start spinner");
    ASSERT_TRUE(Server.WaitFor("Started resource spinner"));
    Server.Console("spin");
    EXPECT_TRUE(Server.WaitFor("script stopped after running for more than")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor(Server.Where("spinner", 1))) << Server.Output();
    Server.Console("scripttime");
    EXPECT_TRUE(Server.WaitFor("spinner: "));
    Server.Console("stopall");
    EXPECT_TRUE(Server.WaitFor("Stopped 1 resources")) << Server.Output();
    Server.Console("quit");
    EXPECT_EQ(Server.m_pProcess->WaitForExit(), 0) << Server.Output();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageEndToEnd, ::testing::Values(&g_JavaScript),
                         [](const ::testing::TestParamInfo<const SLanguage*>& Info)
                         { return std::string(Info.param->m_szName); });

} // namespace
