// Resources in the real server with Lua scripts: configured resources start, the
// console commands answer, a client's command reaches a Lua handler, timers fire,
// a stop takes the handlers away and tells clients, broken and runaway scripts are
// reported with their file and line and leave the server running.
#include "Engine/Hashes/CRC32Hash.h"
#include "GameClient.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace LumenTest;

namespace
{
/// A copy of the server binary in its own folder, so that its "/resources" is the test's.
class CResourceServer
{
public:
    // The copy sits in m_Dir, which Start also passes as the process's working directory.
    explicit CResourceServer(const std::string& strExtraKeys)
    {
        std::filesystem::copy_file(SERVER_BINARY, m_Dir.Path() / "server");
        m_strKeys = strExtraKeys;
    }
    // Writes a meta.xml naming main.lua as the one server script, with strExtra placed inside the
    // meta element for client scripts or dependencies. The server scans resources at startup, so
    // every AddResource must come before Start.
    void AddResource(const std::string& strName, const std::string& strLua, const std::string& strExtra = "")
    {
        m_Dir.WriteFile("resources/" + strName + "/meta.xml",
                        "<meta>" + strExtra + "<script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Dir.WriteFile("resources/" + strName + "/main.lua", strLua);
    }
    // Writes server.xml from the extra keys with logging to the working directory and query and
    // HTTP off. The server is launched with "-port 0", and the port is read back from its output;
    // a result of 0 means it never listened.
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
    // Sends one console line to the server's input, adding the newline.
    void Console(const std::string& strLine) { m_pProcess->Send(strLine + "\n"); }
    bool WaitFor(const std::string& strText) { return m_pProcess->WaitFor(strText); }
    const std::string& Output() { return m_pProcess->Output(); }

    CTempDirectory m_Dir;
    std::string m_strKeys;
    std::unique_ptr<CServerProcess> m_pProcess;
    uint16_t m_usPort = 0;
};

// Sets only the name; every other field keeps the tConnectFields defaults.
tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

// Each handler prints a line for the test to wait for. The timer passes "tick" to its function
// after 50 ms, and key 65 is bound for key-down.
const char g_szGameMode[] = R"(
addEventHandler("OnResourceStart", function(event, resource)
    print("mode started: " .. resource.name)
end)
addEventHandler("OnPlayerJoined", function(event, client)
    print("joined: " .. tostring(client ~= nil))
end)
addEventHandler("OnPlayerChat", function(event, client, text)
    print("heard chat: " .. text)
end)
addCommandHandler("greet", function(command, parameters, client)
    print("greet " .. parameters .. " from client " .. tostring(client ~= nil))
end)
setTimeout(function(word) print("timer says " .. word) end, 50, "tick")
bindKey(65, 1, function(event, client)
    print("key " .. event.keyCode .. " down " .. event.down .. " from client " .. tostring(client ~= nil))
end)
)";
} // namespace

TEST(ResourceEndToEnd, ALuaGameModeHearsClientsAndItsStopTakesItsHandlersAway)
{
    // The folder for "ghost" is never written, so one of the two configured resources fails.
    CResourceServer Server("<resources><resource src=\"mode\"/><resource src=\"ghost\"/></resources>\n");
    // The client script in meta.xml makes the resource list sent to joining clients carry its
    // text.
    Server.AddResource("mode", g_szGameMode, "<script src=\"client.lua\" type=\"client\" language=\"lua\"/>");
    Server.m_Dir.WriteFile("resources/mode/client.lua", "print('client side')");
    ASSERT_TRUE(Server.Start()) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("mode started: mode")) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("Error loading resource ghost: resource not found!"));
    ASSERT_TRUE(Server.WaitFor("1/2 Resources loaded, 1 failed"));
    ASSERT_TRUE(Server.WaitFor("timer says tick"));

    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(Server.m_usPort, Named("Ann")));
    // The joining client was told of the running resource with its client script.
    tReceivedPacket Joined;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_RESOURCE_LIST, WAIT_MS, &Joined));
    uint32_t uiCount = 0;
    ASSERT_GE(Joined.m_Body.size(), 4u);
    // The first four bytes of the list body are the resource count, copied as a raw host-order
    // uint32.
    std::memcpy(&uiCount, Joined.m_Body.data(), 4);
    EXPECT_EQ(uiCount, 1u);
    EXPECT_NE(std::string(Joined.m_Body.begin(), Joined.m_Body.end()).find("print('client side')"), std::string::npos);
    ASSERT_TRUE(Server.WaitFor("joined: true"));
    ASSERT_TRUE(Ann.Chat("hi all"));
    ASSERT_TRUE(Server.WaitFor("heard chat: hi all")) << Server.Output();
    ASSERT_TRUE(Ann.Command("greet", "hello there"));
    ASSERT_TRUE(Server.WaitFor("greet hello there from client true")) << Server.Output();
    for (uint8_t ucDown : {0, 1}) // a key-up report does not reach a key-down bind
    {
        Packet Key(PACKET_KEY_EVENT);
        CBinaryWriter Writer(&Key);
        Writer.WriteUInt8(ucDown);
        Writer.WriteInt32(4);
        Writer.WriteInt32(65);
        Writer.WriteUInt16(0);
        Writer.WriteInt32(0);
        ASSERT_TRUE(Ann.Send(Key));
    }
    ASSERT_TRUE(Server.WaitFor("key 65 down 1 from client true")) << Server.Output();
    // Only the key-down report printed, so the key-up one reached no bind.
    EXPECT_EQ(CountOf(Server.Output(), "key 65"), 1u);

    Server.Console("stop mode");
    ASSERT_TRUE(Server.WaitFor("Stopped resource mode"));
    tReceivedPacket Stopped;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_RESOURCE_STOPPED, WAIT_MS, &Stopped));
    ASSERT_EQ(Stopped.m_Body.size(), 4u);
    uint32_t uiKey;
    std::memcpy(&uiKey, Stopped.m_Body.data(), 4);
    // The stop notice's whole body is the 4-byte key HashName("mode", true).
    EXPECT_EQ(uiKey, HashName("mode", true));

    // The command went with the resource: the client's command now reaches nothing.
    ASSERT_TRUE(Ann.Command("greet", "again"));
    // "MODE" still finds the resource "mode", as the logged name shows.
    Server.Console("start MODE");
    ASSERT_TRUE(Server.WaitFor("Started resource mode"));
    tReceivedPacket Started;
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_RESOURCE_LIST, WAIT_MS, &Started));
    ASSERT_GE(Started.m_Body.size(), 4u);
    std::memcpy(&uiCount, Started.m_Body.data(), 4);
    EXPECT_EQ(uiCount, 1u);
    EXPECT_EQ(CountOf(Server.Output(), "greet again"), 0u);
    // The start handler printed once per start, two in all.
    EXPECT_EQ(CountOf(Server.Output(), "mode started: mode"), 2u); // the old handler did not run again
}

TEST(ResourceEndToEnd, BrokenAndRunawayScriptsAreReportedAndTheServerStaysUp)
{
    // A one-second script limit lets the server interrupt the spinner's endless loop.
    CResourceServer Server("<scripttimeout>1</scripttimeout>\n");
    Server.AddResource("syntax", "local x = = 1\n");
    Server.AddResource("thrower", "print('before')\nerror('boom')\n");
    Server.AddResource("spinner", "addCommandHandler('spin', function() while true do end end)\n");
    Server.AddResource("needs", "", "<dependency src=\"missing\"/>");
    Server.AddResource("loop1", "", "<dependency src=\"loop2\"/>");
    Server.AddResource("loop2", "", "<dependency src=\"loop1\"/>");
    ASSERT_TRUE(Server.Start()) << Server.Output();
    // "needs" is not configured, yet it fails at startup because every resource folder is loaded.
    EXPECT_TRUE(Server.WaitFor("Unable to find dependency missing for resource needs!"));
    EXPECT_TRUE(Server.WaitFor("Failed to load resource needs!"));

    Server.Console("start syntax");
    EXPECT_TRUE(Server.WaitFor("/resources/syntax/main.lua:1:")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("Failed to start resource syntax"));
    Server.Console("start thrower");
    EXPECT_TRUE(Server.WaitFor("/resources/thrower/main.lua:2: boom")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("START: Resource thrower failed to load!"));

    Server.Console("start spinner");
    ASSERT_TRUE(Server.WaitFor("Started resource spinner"));
    Server.Console("spin");
    // The runaway handler is reported with its file and line, and the console keeps answering
    // afterwards.
    EXPECT_TRUE(Server.WaitFor("/resources/spinner/main.lua:1:")) << Server.Output();

    // Two resources that need each other: starting one starts the other, which skips the first.
    Server.Console("start loop1");
    EXPECT_TRUE(Server.WaitFor("Started resource loop1")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("START: Resource loop2 started."));

    Server.Console("scripttime");
    EXPECT_TRUE(Server.WaitFor("spinner: "));
    Server.Console("stopall");
    // Three resources are running at this point: spinner, loop1 and loop2. The syntax and thrower
    // resources never started.
    EXPECT_TRUE(Server.WaitFor("Stopped 3 resources")) << Server.Output();
    Server.Console("start nope");
    EXPECT_TRUE(Server.WaitFor("Unable to find the resource nope!"));
    Server.Console("quit");
    // After all of the failures, quitting still ends the process with code 0.
    EXPECT_EQ(Server.m_pProcess->WaitForExit(), 0) << Server.Output();
}

TEST(ResourceEndToEnd, AConnectHandlerThatPreventsTheDefaultRefusesTheClient)
{
    CResourceServer Server("<resources><resource src=\"gate\"/></resources>\n");
    Server.AddResource("gate", R"(
addEventHandler("OnPlayerConnect", function(event, address)
    print("turning away " .. address)
    event:preventDefault()
end)
)");
    ASSERT_TRUE(Server.Start()) << Server.Output();
    ASSERT_TRUE(Server.WaitFor("START: Resource gate started."));
    CGameClient Ann;
    ASSERT_TRUE(Ann.Connect(Server.m_usPort));
    // Any reason code passes; only the fact of a refusal matters, which comes from the handler's
    // preventDefault.
    EXPECT_GE(Ann.WaitForRefusal(), 0) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("turning away 127.0.0.1"));
}
