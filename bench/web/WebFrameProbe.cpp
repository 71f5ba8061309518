// The game server's frame loop with the resource HTTP server on, for bench/web/run.sh:
// it serves FOLDER/htdocs, prints the HTTP port, runs frames for the given seconds (a
// frame every 5 ms, as with players connected) and prints how long the frames took, so
// the script can load the HTTP server with wrk meanwhile and see what the frame feels.
//
//   web_frame_probe FOLDER SECONDS
#include "Engine/Core/Context.h"
#include "Engine/Core/OS.h"
#include "Multiplayer/Manager.h"
#include "Server/GTAServer.h"
#include "Server/StartupFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Lumen3D;

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: %s FOLDER SECONDS\n", argv[0]);
        return 2;
    }
    const std::string strFolder = std::string(argv[1]) + "/";
    const int iSeconds = atoi(argv[2]);
    {
        std::ofstream Config(strFolder + "probe.xml");
        Config << "<config><port>0</port><httpport>0</httpport><serverquery>false</serverquery>"
                  "<multithreaded>false</multithreaded></config>";
    }
    Context context;
    LGlobal.m_pContext = &context;
    OS::Initialise();
    MountStartupFileSystem(context, strFolder);
    ROZOVizova Server(&context);
    auto pManager = std::make_unique<CManager>(&context, true);
    pManager->GetGamesList().RegisterServerGames();
    Server.SetManager(std::move(pManager));
    if (Server.LoadConfiguration((strFolder + "probe.xml").c_str()) != ROZOVizova::CONFIG_OK || !Server.Start())
        return 1;
    printf("http port %u\n", Server.GetHTTPPort());
    fflush(stdout);

    std::vector<double> Frames;
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
    while (std::chrono::steady_clock::now() < End)
    {
        const auto Begin = std::chrono::steady_clock::now();
        Server.ProcessFrame();
        Frames.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Begin).count());
        OS::SleepMicroseconds(5000);
    }
    std::sort(Frames.begin(), Frames.end());
    auto At = [&](double dFraction) { return Frames[static_cast<size_t>(dFraction * (Frames.size() - 1))]; };
    printf("frames %zu p50 %.1f us p99 %.1f us max %.1f us\n", Frames.size(), At(0.5), At(0.99), Frames.back());
    return 0;
}
