// The real server's resource HTTP server: client files are published beside the
// executable and served from there whatever the working directory, and a port
// that cannot be bound stops start-up with its message.
#include "Engine/Hashes/SHA256.h"
#include "Network/WebServer.h"
#include "Support/RawHttp.h"
#include "Support/ServerProcess.h"
#include "Support/TempDirectory.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{
/// The published name of a client file: the upper-case SHA-256 of its lower-cased path.
std::string HashName(std::string strPath)
{
    for (char& c : strPath)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    CSHA256 Hash;
    Hash.Add(strPath.data(), strPath.size());
    const CSHA256::tDigest Digest = Hash.Finish();
    std::string strName;
    static const char s_szHex[] = "0123456789ABCDEF";
    for (uint8_t ucByte : Digest)
    {
        strName += s_szHex[ucByte >> 4];
        strName += s_szHex[ucByte & 15];
    }
    return strName;
}

} // namespace

TEST(HttpServerEndToEnd, ClientFilesAreServedFromBesideTheExecutableWhateverTheWorkingDirectory)
{
    // The binary in one folder with its resources, started from another that holds only server.xml.
    CTempDirectory Install, Work;
    std::filesystem::copy_file(SERVER_BINARY, Install.Path() / "server");
    Install.WriteFile("resources/maps/meta.xml", "<meta><file src=\"Data/Track.dat\" type=\"client\"/></meta>");
    const std::string strContents(100000, 'q');
    Install.WriteFile("resources/maps/Data/Track.dat", strContents);
    Work.WriteFile("server.xml", "<config><serverquery>false</serverquery><httpport>0</httpport>"
                                 "<resources><resource src=\"maps\"/></resources></config>");
    CServerProcess Process((Install.Path() / "server").string(), Work.Path(), {"-port", "0"});
    const uint16_t usPort = Process.WaitForPortAfter("HTTP server is listening on port ");
    ASSERT_NE(usPort, 0) << Process.Output();
    ASSERT_TRUE(Process.WaitFor("Resources loaded")) << Process.Output();

    const std::string strPath = "/resources/maps/" + HashName("Data/Track.dat");
    tHttpResponse Response = HttpExchange(usPort, HttpGet(strPath));
    EXPECT_EQ(Response.m_iStatus, 200) << Process.Output();
    EXPECT_TRUE(Response.m_strBody == strContents);
    // Nothing half-written is left behind beside it.
    size_t uiFiles = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Install.Path() / "htdocs/resources/maps"))
        uiFiles += Entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(uiFiles, 1u);

    EXPECT_EQ(HttpExchange(usPort, HttpGet("/SIG")).m_strBody, WEB_SIGNATURE_TOKEN);
    // Neither folder's configuration is within reach.
    for (const char* szTarget : {"/server.xml", "/../server.xml", "/%2e%2e/server", "/resources/maps/../../../server"})
        EXPECT_NE(HttpExchange(usPort, HttpGet(szTarget)).m_iStatus, 200) << szTarget;

    Process.Send("quit\n");
    EXPECT_EQ(Process.WaitForExit(), 0);
}

TEST(HttpServerEndToEnd, APortThatCannotBeBoundStopsStartUp)
{
    // Someone else holds the port.
    CWebServer Holder;
    tWebServerOptions Options;
    Options.m_strBindAddress = "127.0.0.1";
    ASSERT_TRUE(Holder.Start(Options));

    CTempDirectory Work;
    Work.WriteFile("server.xml", "<config><serverquery>false</serverquery><bindip>127.0.0.1</bindip></config>");
    CServerProcess Process(SERVER_BINARY, Work.Path(), {"-port", "0", "-httpport", std::to_string(Holder.GetPort())});
    ASSERT_TRUE(Process.WaitFor("Press any key to continue ...")) << Process.Output();
    EXPECT_NE(Process.Output().find("Failed to start the HTTP server!"), std::string::npos);
    EXPECT_NE(Process.Output().find("Cannot listen on port"), std::string::npos) << Process.Output();
    Process.Send("k");
    EXPECT_EQ(Process.WaitForExit(), 1);
}
