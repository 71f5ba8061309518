// The websocket base on real loopback connections, our server against our client:
// framed messages reach ProcessPacket (anything without the 0x86 marker and the
// packet header is dropped), a stop asked for inside a callback waits for the poll
// to return, and a connection that cannot be made ends like a closed one.
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Network/Packet.h"
#include "Network/WebConnection.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Lumen3D;

namespace
{
class CRecordingConnection : public WebConnection
{
public:
    std::vector<std::string> m_Events;
    std::function<void()> m_OnConnect;

protected:
    void ProcessPacket(uint64_t, uint32_t uiPacketId, Stream* pStream) override
    {
        std::string strText;
        CBinaryReader(pStream).ReadString(strText);
        m_Events.push_back("packet " + std::to_string(uiPacketId) + " " + strText);
    }
    void OnPlayerConnect(uint64_t) override
    {
        m_Events.push_back("connect");
        if (m_OnConnect)
            m_OnConnect();
    }
    void OnPlayerDisconnect(uint64_t) override { m_Events.push_back("disconnect"); }
};

/// Polls both ends until the condition holds or 5 s pass.
bool PollUntil(std::initializer_list<WebConnection*> Connections, const std::function<bool()>& Done)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Done())
    {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        for (WebConnection* pConnection : Connections)
            pConnection->Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string Framed(uint8_t ucMarker, uint32_t uiId, const std::string& strText)
{
    CUnlimitedStream Message;
    CBinaryWriter Writer(&Message);
    Writer.WriteUInt8(ucMarker);
    Writer.WriteUInt32(PACKET_MAGIC);
    Writer.WriteUInt32(uiId);
    Writer.WriteString(strText);
    return std::string(reinterpret_cast<const char*>(Message.GetData()), Message.GetSize());
}

tWebSocketClientOptions ClientTo(uint16_t usPort)
{
    tWebSocketClientOptions Options;
    Options.m_strHost = "127.0.0.1:" + std::to_string(usPort);
    return Options;
}
} // namespace

TEST(WebConnection, FramedMessagesArriveAndAStopInsideACallbackWaitsForThePoll)
{
    CRecordingConnection Server, Client;
    tWebServerOptions Options;
    Options.m_strBindAddress = "127.0.0.1";
    Options.m_bWebSockets = true;
    ASSERT_TRUE(Server.StartServer(Options));
    ASSERT_TRUE(Client.StartClient(ClientTo(Server.GetPort())));
    ASSERT_TRUE(PollUntil({&Server, &Client}, [&] { return Client.m_Events.size() == 1; }));
    EXPECT_EQ(Client.m_Events[0], "connect");

    for (const std::string& strMessage :
         {Framed(0x82, 7, "no marker"), Framed(0x86, 7, "hello"), std::string("\x86\x02\x34", 3), std::string()})
        ASSERT_TRUE(Client.SendToAll(strMessage.data(), strMessage.size()));
    ASSERT_TRUE(PollUntil({&Server, &Client}, [&] { return Server.m_Events.size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Server.Poll();
    EXPECT_EQ(Server.m_Events, (std::vector<std::string>{"connect", "packet 7 hello"}));

    // A second client: the server stops itself in its connect callback.
    bool bStartedInside = false;
    Server.m_OnConnect = [&]
    {
        Server.StopServer();
        bStartedInside = Server.IsStarted();
    };
    CRecordingConnection Second;
    ASSERT_TRUE(Second.StartClient(ClientTo(Server.GetPort())));
    ASSERT_TRUE(PollUntil({&Server, &Second}, [&] { return Server.m_Events.size() == 3; }));
    EXPECT_TRUE(bStartedInside);
    EXPECT_FALSE(Server.IsStarted());
    ASSERT_TRUE(PollUntil({&Client}, [&] { return Client.m_Events.size() == 2; }));
    EXPECT_EQ(Client.m_Events[1], "disconnect");
}

TEST(WebConnection, AConnectionThatCannotBeMadeEndsLikeAClosedOne)
{
    // A port that was listened on a moment ago and is closed now.
    uint16_t usPort;
    {
        CRecordingConnection Gone;
        tWebServerOptions Options;
        Options.m_strBindAddress = "127.0.0.1";
        ASSERT_TRUE(Gone.StartServer(Options));
        usPort = Gone.GetPort();
    }
    CRecordingConnection Client;
    ASSERT_TRUE(Client.StartClient(ClientTo(usPort)));
    ASSERT_TRUE(PollUntil({&Client}, [&] { return !Client.m_Events.empty(); }));
    EXPECT_EQ(Client.m_Events, (std::vector<std::string>{"disconnect"}));

    // A host text that cannot even be tried fails at once.
    CRecordingConnection Broken;
    tWebSocketClientOptions Options;
    Options.m_strHost = "127.0.0.1:notaport";
    EXPECT_FALSE(Broken.StartClient(Options));
    EXPECT_FALSE(Broken.IsStarted());
}
