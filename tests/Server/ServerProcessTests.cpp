// The real server binary: start-up failures, console commands, the log file,
// interrupts and the start-up command file.
#include "Client/QueryClient.h"
#include "Support/ServerProcess.h"
#include "Support/TempDirectory.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace LumenTest;

namespace
{
// Without the HTTP server: servers of tests run side by side, and its port is a fixed one.
const char* MINIMAL_CONFIG =
    "<config>\n\t<serverquery>false</serverquery>\n\t<httpserver>false</httpserver>\n</config>\n";

/// The minimal configuration with the log written into a folder given by its real path.
std::string ConfigLoggingTo(const std::string& strLogPath)
{
    // The path is written as given. A relative path such as "logs/today" is found beside the
    // executable, as ALogFolderThatDoesNotExistYetIsCreatedWithItsLog checks.
    return "<config>\n\t<logpath>" + strLogPath +
           "</logpath>\n\t<serverquery>false</serverquery>\n\t<httpserver>false</httpserver>\n</config>\n";
}

size_t Count(const std::string& strText, const std::string& strNeedle)
{
    size_t uiCount = 0;
    // Each search restarts one place past the last hit, so overlapping matches count: "aaa"
    // contains "aa" twice.
    for (size_t i = strText.find(strNeedle); i != std::string::npos; i = strText.find(strNeedle, i + 1))
        ++uiCount;
    return uiCount;
}
} // namespace

TEST(ServerProcess, MissingConfigurationWaitsForAKeyAndFails)
{
    CTempDirectory dir;
    // Only a port is given, so the server looks for server.xml in the empty folder.
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
    // After the message the server waits for a key, so the test must send one or the process would
    // never exit.
    ASSERT_TRUE(server.WaitFor("Press any key to continue ..."));
    EXPECT_NE(server.Output().find("I can't start because server.xml doesn't exist..."), std::string::npos);
    server.Send("k");
    EXPECT_EQ(server.WaitForExit(), 1);
}

TEST(ServerProcess, UnparsableConfigurationFails)
{
    CTempDirectory dir;
    dir.WriteFile("other.xml", "this is not xml");
    // The file named by -config fails to parse, yet the message still names server.xml.
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-config", "other.xml"});
    ASSERT_TRUE(server.WaitFor("Press any key to continue ..."));
    EXPECT_NE(server.Output().find("I can't start because server.xml failed to parse..."), std::string::npos);
    server.Send("k");
    EXPECT_EQ(server.WaitForExit(), 1);
}

TEST(ServerProcess, RunsUntilQuitAndAppendsToItsLog)
{
    CTempDirectory dir;
    // Both runs share one folder and one config, so the second run appends to the log the first
    // run wrote.
    dir.WriteFile("server.xml", ConfigLoggingTo(dir.Path().string()));
    for (const char* szQuit : {"quit\n", "exit\n"})
    {
        CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
        ASSERT_TRUE(server.WaitFor("Server is starting...")) << server.Output();
        // The unknown command is logged as an error in each run, which the counts below expect
        // twice.
        server.Send("nosuchcommand arg\n");
        ASSERT_TRUE(server.WaitFor("'nosuchcommand' is not recognized as an internal or external command"));
        server.Send(szQuit);
        EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
        EXPECT_NE(server.Output().find("Server shutting down..."), std::string::npos);
    }
    std::string strLog = dir.ReadFile("ServerLog.log");
    EXPECT_EQ(strLog.rfind("\xEF\xBB\xBF", 0), 0u) << "a new log begins with the byte-order mark";
    EXPECT_EQ(Count(strLog, "\xEF\xBB\xBF"), 1u) << "an appended run adds no second mark";
    EXPECT_EQ(Count(strLog, "--------------------- Logging Started ----------------------"), 2u);
    EXPECT_EQ(Count(strLog, "---------------------- Logging Ended -----------------------"), 2u);
    // Log lines carry the level padded to a fixed width and end in CRLF.
    EXPECT_EQ(Count(strLog, "[INFO]    Server is starting...\r\n"), 2u);
    EXPECT_EQ(Count(strLog, "[ERROR]   'nosuchcommand' is not recognized"), 2u);
}

TEST(ServerProcess, FrameTimeReportsTheFramesSinceItWasLastAsked)
{
    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
    ASSERT_TRUE(server.WaitFor("Server is starting..."));
    // Waiting for the listening port makes sure frames are running before frametime is asked for.
    ASSERT_NE(server.WaitForListeningPort(), 0);
    server.Send("frametime\n");
    // Waiting for the last part of the report means the whole line has arrived before it is
    // parsed.
    ASSERT_TRUE(server.WaitFor("processor time p50"));
    const std::string strFirst = server.Output();
    const size_t uiAt = strFirst.find("Frame work over the last ");
    ASSERT_NE(uiAt, std::string::npos) << strFirst;
    unsigned long long uiFrames = 0;
    double dSeconds = 0, dP50 = 0, dP99 = 0, dMax = 0, dCPU50 = 0, dCPU99 = 0;
    // All seven fields must parse; on a mismatch the report is printed from the place where it
    // begins.
    ASSERT_EQ(sscanf(strFirst.c_str() + uiAt,
                     "Frame work over the last %lf s: %llu frames, p50 %lf ms, p99 %lf ms, max %lf ms; "
                     "processor time p50 %lf ms, p99 %lf ms",
                     &dSeconds, &uiFrames, &dP50, &dP99, &dMax, &dCPU50, &dCPU99),
              7)
        << strFirst.substr(uiAt);
    EXPECT_GT(uiFrames, 0u);
    EXPECT_LE(dP50, dP99);
    EXPECT_LE(dCPU50, dCPU99);
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(ServerProcess, ConsoleLinesOfMoreThan255BytesAreIgnored)
{
    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
    ASSERT_TRUE(server.WaitFor("Server is starting..."));
    server.Send(std::string(255, 'a') + "\n"); // 256 bytes with the line end: dropped
    server.Send(std::string(254, 'b') + "\n"); // 255 bytes: executed
    server.Send("/quit\n");                    // commands are typed without the slash
    ASSERT_TRUE(server.WaitFor("'/quit' is not recognized"));
    // The 254 b's reached the command parser, and the line of 255 a's never did.
    EXPECT_NE(server.Output().find("'" + std::string(254, 'b') + "' is not recognized"), std::string::npos);
    EXPECT_EQ(server.Output().find("'" + std::string(255, 'a')), std::string::npos);
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(ServerProcess, ALineLongerThanTheReadBufferIsRefusedWholeAndItsTailNeverRuns)
{
    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
    ASSERT_TRUE(server.WaitFor("Server is starting...")) << server.Output();
    // Each line ends in "quit": cut into pieces, its tail would stop the server. 4,095 bytes fill the read
    // buffer but one; the others cross it, run over several reads, or only exceed a console line.
    for (size_t uiLength : {4095u, 4096u, 4094u, 9000u, 300u})
        server.Send(std::string(uiLength, 'x') + "quit\n");
    server.Send("firstprobe\n");
    ASSERT_TRUE(server.WaitFor("'firstprobe' is not recognized")) << server.Output();
    // Had a quit run in the same frame as the probe, the server would be gone before this one.
    server.Send("secondprobe\n");
    ASSERT_TRUE(server.WaitFor("'secondprobe' is not recognized")) << server.Output();
    EXPECT_EQ(server.Output().find("Server shutting down..."), std::string::npos);
    // Neither "'x" nor "'quit" appears, so no piece of a long line ran as an unknown command.
    EXPECT_EQ(server.Output().find("'x"), std::string::npos);
    EXPECT_EQ(server.Output().find("'quit"), std::string::npos);

    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
}

TEST(ServerProcess, LinesTypedAfterAnEndOfInputAtATerminalStillRun)
{
    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"}, CONSOLE_INPUT_TERMINAL);
    // Started is false when the process could not be set up at a terminal.
    if (!server.Started())
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(server.WaitFor("Server is starting...")) << server.Output();
    server.Send("\x04"); // Ctrl+D on an empty line: the terminal's end of input
    server.Send("afterone\n");
    ASSERT_TRUE(server.WaitFor("'afterone' is not recognized")) << server.Output();
    // Two more ends of input in a row still leave the console reading, because the quit that
    // follows is still executed.
    server.Send("\x04");
    server.Send("\x04");
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
}

TEST(ServerProcess, ALogFolderThatDoesNotExistYetIsCreatedWithItsLog)
{
    // A relative folder is found beside the executable, so the binary runs from a copy; the working
    // directory is another folder, where no log may appear.
    CTempDirectory program, work, elsewhere;
    // The copy runs as "server" from its own folder, which fixes where relative log paths resolve.
    std::filesystem::copy_file(SERVER_BINARY, program.Path() / "server");
    const struct
    {
        std::string m_strLogPath;
        std::filesystem::path m_Expected;
    } Cases[] = {
        {"logs/today", program.Path() / "logs/today/ServerLog.log"},
        {".", program.Path() / "ServerLog.log"},
        {(elsewhere.Path() / "deep/er").string(), elsewhere.Path() / "deep/er/ServerLog.log"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_strLogPath);
        work.WriteFile("server.xml", ConfigLoggingTo(Case.m_strLogPath));
        CServerProcess server((program.Path() / "server").string(), work.Path(), {"-port", "0"});
        ASSERT_TRUE(server.WaitFor("Server is starting...")) << server.Output();
        server.Send("quit\n");
        ASSERT_EQ(server.WaitForExit(), 0) << server.Output();
        EXPECT_EQ(server.Output().find("Cannot open the log file"), std::string::npos) << server.Output();
        // The file is read in binary mode so the CRLF line ends stay as written for the search.
        std::ifstream File(Case.m_Expected, std::ios::binary);
        const std::string strLog((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
        EXPECT_NE(strLog.find("[INFO]    Server is starting...\r\n"), std::string::npos) << Case.m_Expected;
        // Nothing is written under the working directory, whatever the log path is.
        EXPECT_FALSE(std::filesystem::exists(work.Path() / "logs"));
        EXPECT_FALSE(std::filesystem::exists(work.Path() / "ServerLog.log"));
    }
}

TEST(ServerProcess, InterruptAndTerminateStopTheServer)
{
    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    for (int iSignal : {SIGINT, SIGTERM})
    {
        // With -noinput the test sends nothing on the console and relies on the signal alone.
        CServerProcess server(SERVER_BINARY, dir.Path(), {"-noinput", "-port", "0"});
        ASSERT_TRUE(server.WaitFor("Server is starting..."));
        server.Signal(iSignal);
        server.Signal(iSignal); // the second request has no further effect
        // Either signal ends the server with exit code 0.
        EXPECT_EQ(server.WaitForExit(), 0) << iSignal;
        EXPECT_NE(server.Output().find("Server shutting down..."), std::string::npos);
    }
}

TEST(ServerProcess, StartupCommandFileRunsEveryTerminatedLine)
{
    // The command file is looked up beside the executable, so the binary runs from a copy.
    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    std::filesystem::copy_file(SERVER_BINARY, dir.Path() / "server");
    // The file has three lines: one ending in CRLF, one ending in LF that is chat, and a last one
    // with no line end.
    dir.WriteFile("commandline.txt", "/firstunknown\r\nsecond line is chat\n/lastunknown");
    CServerProcess server((dir.Path() / "server").string(), dir.Path(), {"-port", "0"});
    ASSERT_TRUE(server.WaitFor("'firstunknown' is not recognized"));
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
    // The last line has no line end, so it never ran and never reached the output.
    EXPECT_EQ(server.Output().find("lastunknown"), std::string::npos);
}

TEST(ServerProcess, AGamePortInUseFailsStartUp)
{
    // Hold a UDP port so the server cannot bind it.
    int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(iSocket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port in the bind is left at 0, so the system picks a free one, and getsockname reads
    // which one it is.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t uiLength = sizeof(address);
    getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &uiLength);
    std::string strPort = std::to_string(ntohs(address.sin_port));

    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    // The server is told to use the held port, so its own bind fails.
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", strPort});
    ASSERT_TRUE(server.WaitFor("Press any key to continue ..."));
    EXPECT_NE(server.Output().find("Failed to start the server!"), std::string::npos);
    server.Send("k");
    EXPECT_EQ(server.WaitForExit(), 1);
    close(iSocket);
}

TEST(ServerProcess, AnswersServerBrowserQueriesFromTheSnapshot)
{
    CTempDirectory dir;
    // Unlike MINIMAL_CONFIG, this config does not switch serverquery off, so queries are answered.
    dir.WriteFile("server.xml",
                  "<config><httpserver>false</httpserver><servername>Query Test</servername><gamemode>Racing</gamemode>"
                  "<maxplayers>12</maxplayers></config>");
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
    uint16_t usPort = server.WaitForListeningPort();
    ASSERT_NE(usPort, 0) << server.Output();

    Lumen3D::CQueryClient client;
    ASSERT_TRUE(client.Open("127.0.0.1", usPort));
    Lumen3D::tQueryAnswer answer;
    ASSERT_TRUE(client.Query(answer, 5000));
    EXPECT_EQ(answer.m_strServerName, "Query Test");
    EXPECT_EQ(answer.m_strGameMode, "Racing");
    EXPECT_EQ(answer.m_ucMaxPlayers, 12);
    // No client has joined, so the count is 0 and the player list is empty.
    EXPECT_EQ(answer.m_ucPlayerCount, 0);
    EXPECT_TRUE(answer.m_Players.empty());
    ASSERT_FALSE(answer.m_Rules.empty());
    // The first rule is the version pair.
    EXPECT_EQ(answer.m_Rules[0], (std::pair<std::string, std::string>{"Version", "1.7.2"}));
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(ServerProcess, QueriesGoUnansweredWhenSwitchedOff)
{
    CTempDirectory dir;
    dir.WriteFile("server.xml", MINIMAL_CONFIG);
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
    uint16_t usPort = server.WaitForListeningPort();
    ASSERT_NE(usPort, 0);
    Lumen3D::CQueryClient client;
    ASSERT_TRUE(client.Open("127.0.0.1", usPort));
    Lumen3D::tQueryAnswer answer;
    // MINIMAL_CONFIG switches serverquery off, so the one-second query gets no answer.
    EXPECT_FALSE(client.Query(answer, 1000));
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(ServerProcess, RejectedConfigurationsStopStartUp)
{
    struct Case
    {
        const char* m_szConfig;
        const char* m_szMessage;
    };
    // Each config breaks one rule. The server prints the message, waits for a key and exits with 1
    // before "Server is starting..." appears. A value of -1 draws the upper-limit message, not the
    // lower one.
    const Case cases[] = {
        {"<config><maxplayers>0</maxplayers></config>", "The max players should at least be 1!"},
        {"<config><maxplayers>-1</maxplayers></config>",
         "The max players should not be set to anything more than 127!"},
        {"<config><rcon>true</rcon><rconport>22500</rconport><httpport>22500</httpport></config>",
         "The rconport and httpport cannot match!"},
        {"<config><streaminterval>499</streaminterval></config>",
         "The streaminterval must be greater than or equal to 500 and less than or equal to 5000!"},
        {"<config><game>bully</game></config>", "Failed to load vehicle colours!"},
    };
    // Each case gets a fresh folder, so no file from an earlier case is left behind.
    for (const Case& c : cases)
    {
        CTempDirectory dir;
        dir.WriteFile("server.xml", c.m_szConfig);
        CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
        ASSERT_TRUE(server.WaitFor("Press any key to continue ...")) << c.m_szConfig << server.Output();
        EXPECT_NE(server.Output().find(c.m_szMessage), std::string::npos) << server.Output();
        EXPECT_EQ(server.Output().find("Server is starting..."), std::string::npos);
        server.Send("k");
        EXPECT_EQ(server.WaitForExit(), 1) << c.m_szConfig;
    }
}

TEST(ServerProcess, EveryGameWithATableStarts)
{
    // Game names match regardless of case, as "GTA:SA" alongside the lowercase names shows.
    for (const char* szGame : {"gta:iii", "gta:vc", "GTA:SA", "gta:iv"})
    {
        CTempDirectory dir;
        dir.WriteFile("server.xml",
                      std::string("<config><httpserver>false</httpserver><game>") + szGame + "</game></config>");
        CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
        ASSERT_TRUE(server.WaitFor("Server is now listening on port")) << szGame << server.Output();
        server.Send("quit\n");
        EXPECT_EQ(server.WaitForExit(), 0) << szGame;
    }
}

TEST(ServerProcess, ConfiguredResourcesAreCountedAtStartUp)
{
    CTempDirectory dir;
    // One resource names a source that cannot be found, and one has no src. The report of 0/1
    // shows that only the first one is counted.
    dir.WriteFile("server.xml", "<config><httpserver>false</httpserver><resources><resource "
                                "src=\"nosuchmode\"/><resource/></resources></config>");
    CServerProcess server(SERVER_BINARY, dir.Path(), {"-port", "0"});
    // Wait for the whole line: the output may arrive cut anywhere.
    ASSERT_TRUE(server.WaitFor("Resources loaded, 1 failed")) << server.Output();
    EXPECT_NE(server.Output().find("Starting resources..."), std::string::npos);
    EXPECT_NE(server.Output().find("Error loading resource nosuchmode: resource not found!"), std::string::npos);
    EXPECT_NE(server.Output().find("\033[33;1m0/1 Resources loaded, 1 failed"), std::string::npos);
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}
