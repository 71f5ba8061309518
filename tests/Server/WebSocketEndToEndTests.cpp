// The real server's websocket services against real websocket peers written with
// Beast: the remote console (logins, commands and their output, the lockout) and
// the server listing announcer (a listing written for the test, which checks the
// description and the updates the server sends it).
#include "Engine/Core/LogType.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "GameClient.h"
#include "Network/Packet.h"
#include "RConClient.h"
#include "Support/RawHttp.h"

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> first, and
// GCC 12 misreads Beast's parser as using an optional uninitialised once inlined here.
#include <utility>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
// clang-format on
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The tail of the console's reply to an unknown command; the tests put a quote and the command
// text in front of it.
const std::string NOT_RECOGNISED =
    "' is not recognized as an internal or external command, operable program or batch file.";

class CRConServerProcess
{
public:
    /// A server with the remote console on and the given files (resources, with their keys) in its folder.
    explicit CRConServerProcess(const std::string& strPassword,
                                const std::vector<std::pair<std::string, std::string>>& Files = {},
                                const std::string& strKeys = "")
    {
        // The files are written before the server starts, so they are present when it launches.
        for (const auto& [strPath, strText] : Files)
            m_Dir.WriteFile(strPath, strText);
        // The command line below passes 0 for both ports. The console port actually used is read
        // from the server's output, not taken from this file.
        m_Dir.WriteFile("server.xml", "<config>" + strKeys +
                                          "<serverquery>false</serverquery><httpserver>false</httpserver>"
                                          "<rcon>true</rcon><rconport>23001</rconport><rconpassword>" +
                                          strPassword + "</rconpassword></config>");
        // With files given, the binary is placed into the temporary folder; otherwise the built
        // binary runs with the folder passed as its directory.
        const std::string strBinary = Files.empty() ? std::string(SERVER_BINARY) : PlaceServerBinary(m_Dir.Path());
        m_pProcess = std::make_unique<CServerProcess>(strBinary, m_Dir.Path(),
                                                      std::vector<std::string>{"-port", "0", "-rconport", "0"});
        // Left at 0 when the line never appears; each test asserts it is nonzero and prints the
        // server's output if not.
        m_usPort = m_pProcess->WaitForPortAfter("Remote console is listening on port ");
    }
    // Declared before the process, so the folder is destroyed only after the process object is
    // gone.
    CTempDirectory m_Dir;
    std::unique_ptr<CServerProcess> m_pProcess;
    uint16_t m_usPort = 0;
};
} // namespace

TEST(RConEndToEnd, LoginCommandsAndTheirOutputGoToTheirOwnOperator)
{
    CRConServerProcess Server("s3cret");
    ASSERT_NE(Server.m_usPort, 0) << Server.m_pProcess->Output();

    CRConClient Ann, Bob;
    ASSERT_TRUE(Ann.Connect(Server.m_usPort));
    ASSERT_TRUE(Bob.Connect(Server.m_usPort));
    uint8_t ucLevel = 0;
    std::string strLine;

    // Before a login nothing runs.
    ASSERT_TRUE(Ann.Command("/quit"));
    ASSERT_TRUE(Ann.ReadLine(ucLevel, strLine));
    EXPECT_EQ(ucLevel, 5);
    EXPECT_EQ(strLine, "Not authenticated");

    ASSERT_TRUE(Ann.Login("wrong"));
    // ReadLogin gives 0 for a refused login and 1 for an accepted one; a wrong password does not
    // end the connection.
    EXPECT_EQ(Ann.ReadLogin(), 0);
    ASSERT_TRUE(Ann.Login("s3cret"));
    EXPECT_EQ(Ann.ReadLogin(), 1);
    ASSERT_TRUE(Bob.Login("s3cret"));
    EXPECT_EQ(Bob.ReadLogin(), 1);
    // Waiting for the log line ensures both logins are handled before any command is sent.
    EXPECT_TRUE(Server.m_pProcess->WaitFor("logged in"));

    // A frame without the 0x86 marker is ignored; text without "/" is chat with no caller: nothing comes back.
    ASSERT_TRUE(Ann.SendPacket(1, "/nosuch", 0x82));
    ASSERT_TRUE(Ann.Command("status"));
    // An unknown command brings back two lines: level 5 with the slash stripped, then level 4 with
    // the text as typed. Had the frame or the chat line above produced anything, it would have
    // been read here first.
    ASSERT_TRUE(Ann.Command("/nosuch x"));
    ASSERT_TRUE(Ann.ReadLine(ucLevel, strLine));
    EXPECT_EQ(ucLevel, 5);
    EXPECT_EQ(strLine, "'nosuch" + NOT_RECOGNISED);
    ASSERT_TRUE(Ann.ReadLine(ucLevel, strLine));
    EXPECT_EQ(ucLevel, 4);
    EXPECT_EQ(strLine, "'/nosuch" + NOT_RECOGNISED);

    // Bob's first line is the answer to his own command, not Ann's output.
    ASSERT_TRUE(Bob.Command("/other%s"));
    ASSERT_TRUE(Bob.ReadLine(ucLevel, strLine));
    EXPECT_EQ(strLine, "'other%s" + NOT_RECOGNISED);
    ASSERT_TRUE(Bob.ReadLine(ucLevel, strLine));
    EXPECT_EQ(strLine, "'/other%s" + NOT_RECOGNISED);

    // A plain HTTP request on the port never reaches the server's own folder.
    tHttpResponse Response = HttpExchange(Server.m_usPort, HttpGet("/server.xml"));
    EXPECT_EQ(Response.m_iStatus, 404);
    EXPECT_EQ(Response.m_strRaw.find("s3cret"), std::string::npos);

    // /quit from an authenticated operator stops the server, which must exit with code 0.
    ASSERT_TRUE(Ann.Command("/quit"));
    EXPECT_EQ(Server.m_pProcess->WaitForExit(), 0);
}

TEST(RConEndToEnd, WhatAScriptCommandPrintsGoesToTheOperatorWhoRanIt)
{
    // One command per script language; each prints its answer, then once more from a timer after the command.
    struct SScript
    {
        const char* m_szLanguage;
        const char* m_szFile;
        const char* m_szText;
    };
    // Each handler prints its parameters at once and queues a zero-delay timer that prints again
    // after the command has returned.
    const SScript rgScripts[] = {
        {"lua", "answer.lua",
         "addCommandHandler('answerlua', function(name, parameters, client)\n"
         "    print('lua answers ' .. parameters)\n"
         "    setTimeout(function() print('lua later') end, 0)\n"
         "end)\n"},
        {"squirrel", "answer.nut",
         "addCommandHandler(\"answersquirrel\", function(name, parameters, client) {\n"
         "    print(\"squirrel answers \" + parameters);\n"
         "    setTimeout(function() { print(\"squirrel later\"); }, 0);\n"
         "});\n"},
        {"javascript", "answer.js",
         "addCommandHandler('answerjavascript', (name, parameters, client) => {\n"
         "    console.log('javascript answers ' + parameters);\n"
         "    setTimeout(() => console.log('javascript later'), 0);\n"
         "});\n"},
    };
    std::vector<std::pair<std::string, std::string>> Files;
    std::string strMeta = "<meta>";
    for (const SScript& Script : rgScripts)
    {
        strMeta += std::string("<script src=\"") + Script.m_szFile + "\" type=\"server\" language=\"" +
                   Script.m_szLanguage + "\"/>";
        Files.emplace_back(std::string("resources/answers/") + Script.m_szFile, Script.m_szText);
    }
    // The meta lists all three scripts; the resource itself is named in the server.xml keys passed
    // below.
    Files.emplace_back("resources/answers/meta.xml", strMeta + "</meta>");
    CRConServerProcess Server("s3cret", Files, "<resources><resource src=\"answers\"/></resources>");
    ASSERT_NE(Server.m_usPort, 0) << Server.m_pProcess->Output();

    CRConClient Operator;
    ASSERT_TRUE(Operator.Connect(Server.m_usPort));
    ASSERT_TRUE(Operator.Login("s3cret"));
    ASSERT_EQ(Operator.ReadLogin(), 1);
    for (const SScript& Script : rgScripts)
    {
        const std::string strLanguage = Script.m_szLanguage;
        // The command name is answer followed by the language, matching each handler's
        // registration.
        ASSERT_TRUE(Operator.Command("/answer" + strLanguage + " hi"));
        uint8_t ucLevel = 0;
        std::string strLine;
        // The timer's line never reaches the operator: the next line read is the next command's answer.
        ASSERT_TRUE(Operator.ReadLine(ucLevel, strLine)) << strLanguage;
        EXPECT_EQ(ucLevel, LOGTYPE_INFO);
        EXPECT_EQ(strLine, strLanguage + " answers hi");
        // Once the command is over, scripts print to the server's log again; the answer went to the operator only.
        EXPECT_TRUE(Server.m_pProcess->WaitFor(strLanguage + " later"));
        // Counting only after WaitFor means the output already holds everything up to the timer's
        // line.
        EXPECT_EQ(CountOf(Server.m_pProcess->Output(), strLanguage + " answers"), 0u);
    }
}

TEST(RConEndToEnd, RepeatedWrongPasswordsLockTheAddressOut)
{
    CRConServerProcess Server("s3cret");
    ASSERT_NE(Server.m_usPort, 0) << Server.m_pProcess->Output();
    CRConClient Guesser;
    ASSERT_TRUE(Guesser.Connect(Server.m_usPort));
    // Five wrong passwords in a row from one connection reach the lockout that the server logs
    // below.
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(Guesser.Login("guess" + std::to_string(i)));
        EXPECT_EQ(Guesser.ReadLogin(), 0);
    }
    EXPECT_TRUE(Server.m_pProcess->WaitFor("is locked out for 60 seconds after 5 wrong passwords"));
    // Locked: even the right password is refused now, from any connection of the address.
    CRConClient Later;
    ASSERT_TRUE(Later.Connect(Server.m_usPort));
    ASSERT_TRUE(Later.Login("s3cret"));
    EXPECT_EQ(Later.ReadLogin(), 0);
    // After a refused login, commands are still answered with Not authenticated, and /quit does
    // not stop the server.
    ASSERT_TRUE(Later.Command("/quit"));
    uint8_t ucLevel;
    std::string strLine;
    ASSERT_TRUE(Later.ReadLine(ucLevel, strLine));
    EXPECT_EQ(strLine, "Not authenticated");
}

TEST(RConEndToEnd, WithoutAPasswordEveryLoginIsRefused)
{
    CRConServerProcess Server("");
    ASSERT_NE(Server.m_usPort, 0) << Server.m_pProcess->Output();
    CRConClient Operator;
    ASSERT_TRUE(Operator.Connect(Server.m_usPort));
    // With an empty password in the config, even an empty login is refused.
    ASSERT_TRUE(Operator.Login(""));
    EXPECT_EQ(Operator.ReadLogin(), 0);
}

namespace
{
/// A server listing for the test: accepts one announcer at a time and collects its messages.
class CTestListing
{
public:
    // Binds to a free loopback port and starts the thread last, after every member, the port
    // included, is ready for Run.
    CTestListing()
    {
        error_code ec;
        m_Acceptor.open(tcp::v4(), ec);
        m_Acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), ec);
        m_Acceptor.listen(4, ec);
        m_usPort = m_Acceptor.local_endpoint(ec).port();
        m_Thread = std::thread([this] { Run(); });
    }
    // Closing the acceptor and the socket unblocks a pending accept or read in Run, so the join
    // that follows can return.
    ~CTestListing()
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_bStop = true;
        }
        error_code ec;
        m_Acceptor.close(ec);
        if (m_pSocket)
            beast::get_lowest_layer(*m_pSocket).close(ec);
        m_Thread.join();
    }

    /// The next message from the announcer; false when none came in time.
    bool Next(std::string& strMessage, std::chrono::seconds Timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        if (!m_Changed.wait_for(Lock, Timeout, [this] { return !m_Messages.empty(); }))
            return false;
        strMessage = std::move(m_Messages.front());
        m_Messages.pop_front();
        return true;
    }

    // Needs an announcer already connected through Run; the message goes out as a binary frame,
    // and write errors are ignored.
    void Send(const std::string& strMessage)
    {
        error_code ec;
        m_pSocket->write(asio::buffer(strMessage), ec);
    }

    uint16_t m_usPort = 0;
    std::string m_strUserAgent;
    std::string m_strSubprotocol;

private:
    // Accepts a single connection. It reads the HTTP upgrade request itself, to record the user
    // agent and subprotocol, before completing the websocket handshake with that request and
    // answering with ws_serverlisting3.
    void Run()
    {
        error_code ec;
        tcp::socket Socket(m_Io);
        m_Acceptor.accept(Socket, ec);
        if (ec)
            return;
        m_pSocket = std::make_unique<websocket::stream<tcp::socket>>(std::move(Socket));
        beast::flat_buffer Buffer;
        beast::http::request<beast::http::string_body> Request;
        beast::http::read(m_pSocket->next_layer(), Buffer, Request, ec);
        if (ec)
            return;
        m_strUserAgent = std::string(Request[beast::http::field::user_agent]);
        m_strSubprotocol = std::string(Request[beast::http::field::sec_websocket_protocol]);
        m_pSocket->set_option(websocket::stream_base::decorator(
            [](websocket::response_type& Response)
            { Response.set(beast::http::field::sec_websocket_protocol, "ws_serverlisting3"); }));
        m_pSocket->accept(Request, ec);
        m_pSocket->binary(true);
        // Queues every message until the connection fails or is closed, waking Next under the same
        // mutex.
        while (!ec)
        {
            beast::flat_buffer Message;
            m_pSocket->read(Message, ec);
            if (ec)
                break;
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Messages.push_back(beast::buffers_to_string(Message.data()));
            m_Changed.notify_all();
        }
    }

    asio::io_context m_Io;
    tcp::acceptor m_Acceptor{m_Io};
    std::unique_ptr<websocket::stream<tcp::socket>> m_pSocket;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<std::string> m_Messages;
    bool m_bStop = false;
};

// Starts from UINT32_MAX, so a failed read returns a value that no expected number in the test
// matches.
uint32_t ReadVarint(CBinaryReader& Reader)
{
    uint32_t uiValue = UINT32_MAX;
    Reader.ReadLength(uiValue);
    return uiValue;
}

std::string ReadText(CBinaryReader& Reader)
{
    std::string strText;
    Reader.ReadString(strText);
    return strText;
}
} // namespace

TEST(AnnouncerEndToEnd, TheListingHearsTheDescriptionAndEveryUpdate)
{
    CTestListing Listing;
    CTempDirectory Dir;
    // The server runs from a copy inside the folder, next to its resources and server.xml.
    std::filesystem::copy_file(SERVER_BINARY, Dir.Path() / "server");
    Dir.WriteFile("resources/namer/meta.xml",
                  "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
    Dir.WriteFile("resources/namer/main.lua", "addCommandHandler('rename', function(c, p) server.name = p end)\n"
                                              "addCommandHandler('remode', function(c, p) server.gameMode = p end)\n");
    // Turns the listing announcer on and points it at the test listing's port, with a name, game
    // mode, player limit and minimum client version that the description must carry.
    Dir.WriteFile("server.xml", "<config><serverquery>false</serverquery><httpserver>false</httpserver>"
                                "<serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:" +
                                    std::to_string(Listing.m_usPort) +
                                    "</serverlistingurl><servername>Listed</servername><gamemode>Racing</gamemode>"
                                    "<maxplayers>16</maxplayers><minclientversion>1.2.3.4</minclientversion>"
                                    "<resources><resource src=\"namer\"/></resources></config>");
    CServerProcess Process((Dir.Path() / "server").string(), Dir.Path(), {"-port", "0"});
    const uint16_t usPort = Process.WaitForListeningPort();
    ASSERT_NE(usPort, 0) << Process.Output();

    std::string strMessage;
    // The first message is the server's description, sent once the announcer connects.
    ASSERT_TRUE(Listing.Next(strMessage)) << Process.Output();
    EXPECT_EQ(Listing.m_strSubprotocol, "ws_serverlisting3");
    EXPECT_EQ(Listing.m_strUserAgent.find("Lumen3D/"), 0u) << Listing.m_strUserAgent;
    {
        CMemoryStream Stream(strMessage.data(), strMessage.size());
        CBinaryReader Reader(&Stream);
        // The id starts at 9, so an id that was never read cannot pass as 0.
        uint8_t ucId = 9, ucFlags = 0, ucFormat = 0;
        ASSERT_TRUE(Reader.ReadUInt8(ucId) && Reader.ReadUInt8(ucFlags) && Reader.ReadUInt8(ucFormat));
        EXPECT_EQ(ucId, 0);
        EXPECT_EQ(ucFlags, 1 | 4 | 8); // no join password
        EXPECT_EQ(ucFormat, 1);
        EXPECT_EQ(ReadText(Reader), "gta:iii");
        EXPECT_EQ(ReadVarint(Reader), 29u);
        EXPECT_EQ(ReadVarint(Reader), usPort);
        EXPECT_EQ(ReadVarint(Reader), 16u);
        EXPECT_EQ(ReadVarint(Reader), 0u);
        // The console is in slot 255: the index takes two bytes.
        EXPECT_EQ(ReadVarint(Reader), 255u);
        EXPECT_EQ(ReadText(Reader), "Console");
        EXPECT_EQ(ReadText(Reader), "gta:iii");
        EXPECT_EQ(ReadText(Reader), "Listed");
        EXPECT_EQ(ReadText(Reader), "Racing");
        EXPECT_EQ(ReadVarint(Reader), 1u);
        EXPECT_EQ(ReadVarint(Reader), 2u);
        EXPECT_EQ(ReadVarint(Reader), 3u);
        // The description must be consumed exactly, with no bytes left over.
        EXPECT_EQ(Stream.Tell(), Stream.GetLength());
    }
    EXPECT_TRUE(Process.WaitFor("Connected to the server listing"));

    // The listing's log line is printed (escaped: it comes from outside).
    Listing.Send(std::string("\x05\x03\x0f"
                             "hello\x1b[31m list",
                             18));
    EXPECT_TRUE(Process.WaitFor("hello\\x1b[31m list")) << Process.Output();

    auto pClient = std::make_unique<CGameClient>();
    tConnectFields Fields;
    Fields.m_strName = "Ann";
    Fields.m_Version = {1, 2, 3, 4};
    ASSERT_TRUE(pClient->Admit(usPort, Fields));
    ASSERT_TRUE(Listing.Next(strMessage));
    // The literal is split after \x03 because A is a hex digit, and the length 14 is given because
    // the \x00 would otherwise end the string early.
    EXPECT_EQ(strMessage, std::string("\x01\x00\x03"
                                      "Ann\x07gta:iii",
                                      14));
    // Dropping the client disconnects it, and the listing must then get this two-byte message.
    pClient.reset();
    ASSERT_TRUE(Listing.Next(strMessage));
    EXPECT_EQ(strMessage, std::string("\x02\x00", 2));

    // Console input runs the Lua handler, which sets server.name; the listing must get the new
    // name as an update.
    Process.Send("rename New Name\n");
    ASSERT_TRUE(Listing.Next(strMessage));
    EXPECT_EQ(strMessage, "\x04\x08New Name");
    Process.Send("remode Drift\n");
    ASSERT_TRUE(Listing.Next(strMessage));
    // The split after \x05 keeps the D of Drift from being read as a hex digit.
    EXPECT_EQ(strMessage, "\x03\x05"
                          "Drift");
    Process.Send("quit\n");
    EXPECT_EQ(Process.WaitForExit(), 0);
}

TEST(AnnouncerEndToEnd, AnUnreachableListingIsRetried)
{
    // A port that was free a moment ago: the connection is refused at once.
    uint16_t usClosed;
    {
        asio::io_context Io;
        tcp::acceptor Acceptor(Io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        usClosed = Acceptor.local_endpoint().port();
    }
    CTempDirectory Dir;
    Dir.WriteFile("server.xml", "<config><serverquery>false</serverquery><httpserver>false</httpserver>"
                                "<serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:" +
                                    std::to_string(usClosed) + "</serverlistingurl></config>");
    CServerProcess Process(SERVER_BINARY, Dir.Path(), {"-port", "0"});
    // The server logs the attempt and its failure, keeps running and still quits with code 0.
    ASSERT_TRUE(Process.WaitFor("Connecting to the server listing...")) << Process.Output();
    ASSERT_TRUE(Process.WaitFor("Failed to connect to the server listing")) << Process.Output();
    Process.Send("quit\n");
    EXPECT_EQ(Process.WaitForExit(), 0);
}
