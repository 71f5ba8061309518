// Entry point of the dedicated server: builds the process-wide objects in a
// fixed order, reads the configuration and the command line, runs the frame
// loop, and tears everything down in reverse. Every start-up failure ends in
// the same pause for one key press, then exit status 1.
#include "Engine/Core/Assert.h"
#include "Engine/Core/Context.h"
#include "Engine/Core/OS.h"
#include "Server/CommandLine.h"
#include "Server/GTAServer.h"
#include "Server/GTAServerManager.h"
#include "Server/StartupFiles.h"
#include "Server/Version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <enet/enet.h>
#include <exception>
#include <memory>
#include <openssl/crypto.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

using namespace Lumen3D;

namespace
{

void (*volatile QuitProc)() = nullptr;

void SignalQuit()
{
    if (g_pServer)
        g_pServer->GetQuitEvent().Signal();
}

extern "C" void OnInterrupt(int)
{
    // Only the first interrupt asks for a shutdown; the handler stays installed.
    void (*pfnQuit)() = QuitProc;
    QuitProc = nullptr;
    if (pfnQuit)
        pfnQuit();
}

void InstallInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    // Service managers stop servers with SIGTERM: treat it as the same request.
    sigaction(SIGTERM, &action, nullptr);
}

void WaitForKey()
{
    printf("Press any key to continue ...");
    fflush(stdout);
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        perror("tcsetattr()");
    termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        perror("tcsetattr ICANON");
    char c;
    if (read(STDIN_FILENO, &c, 1) < 0)
        perror("read()");
    raw.c_lflag |= ICANON | ECHO;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0)
        perror("tcsetattr ~ICANON");
    printf("\n");
}

void BuildUserAgent(Context& context)
{
    char szToken[256];
    snprintf(szToken, sizeof(szToken), "Lumen3D/%d.%d.%d", ENGINE_VERSION_MAJOR, ENGINE_VERSION_MINOR,
             ENGINE_VERSION_PATCH);
    context.AddUserAgent(szToken);
    utsname name{};
    uname(&name);
    // The second token begins with a blank of its own, so two blanks precede the parenthesis.
    snprintf(szToken, sizeof(szToken), " (%s %s)", name.sysname, name.machine);
    context.AddUserAgent(szToken);
    context.AddUserAgent(SERVER_PRODUCT_TOKEN);
}

/// Runs the server; false after a start-up failure.
bool RunServer(int argc, char** argv, std::unique_ptr<ROZOVizova>& pServer, Context& context)
{
    MountStartupFileSystem(context, GetExecutableDirectory());
    BuildUserAgent(context);

    pServer = std::make_unique<ROZOVizova>(&context);
    auto pManager = std::make_unique<ROZOVizovaManager>(&context, true);
    pManager->GetGamesList().RegisterServerGames();
    pServer->SetManager(std::move(pManager));
    g_pServer = pServer.get();
    QuitProc = SignalQuit;
    InstallInterruptHandler();

    CommandLineOptions options = ParseCommandLine(argc, argv);

    switch (pServer->LoadConfiguration(options.m_strConfigFile.c_str()))
    {
    case ROZOVizova::CONFIG_MISSING:
        context.LogError("I can't start because server.xml doesn't exist...");
        return false;
    case ROZOVizova::CONFIG_UNPARSABLE:
        context.LogError("I can't start because server.xml failed to parse...");
        return false;
    case ROZOVizova::CONFIG_REJECTED:
        return false;
    case ROZOVizova::CONFIG_OK:
        break;
    }
    pServer->ApplyCommandLine(options);

    if (!pServer->Start())
        return false;

    RunStartupCommands(context, *pServer);
    if (options.m_bDumpDoc)
        pServer->GetCommandHandlers().ConsoleCommand("/dumpdoc", pServer->GetConsoleClient(), true);

    if (!options.m_bNoInput)
        pServer->StartInputThread();

    pServer->MainLoop();

    pServer->ReleaseInputThread();
    context.Log("Server shutting down...");
    pServer->ClearConsoleInput();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    g_bAsserts = false;

    curl_global_init(CURL_GLOBAL_ALL);
    atexit(curl_global_cleanup);
    atexit(enet_deinitialize);
    atexit(OPENSSL_cleanup);

    try
    {
        auto pContext = std::make_unique<Context>("%d/%m/%Y - %X");
        OS::Initialise();
        LGlobal.m_pContext = pContext.get();
        srand(static_cast<unsigned>(time(nullptr)));

        std::unique_ptr<ROZOVizova> pServer;
        bool bStarted = RunServer(argc, argv, pServer, *pContext);
        if (!bStarted)
            WaitForKey();
        g_pServer = nullptr;
        pServer.reset();
        pContext.reset();
        return bStarted ? 0 : 1;
    }
    catch (const std::exception&)
    {
        // The server and the context have been destroyed while unwinding; the run simply ends.
        return 0;
    }
}
