// The server's part in letting idle connections go: a peer is kept once its
// connect request arrives, whatever the admission then decides, and the bound
// on one address's connections comes from the configuration. A base server
// runs in this process on loopback with real clients, its frames driven by the
// test, with the transport's connect-request deadline shortened.
#include "Engine/Core/OS.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Streams/StandardStream.h"
#include "GameClient.h"
#include "Server/BaseServer.h"
#include "Server/ServerConfiguration.h"
#include "Support/LogCapture.h"
#include "Support/TempDirectory.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

constexpr uint32_t CONNECT_REQUEST_DEADLINE_MS = 500;
constexpr uint32_t RUN_TIMEOUT_MS = 5000;

class IdleConnectionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_Clients.clear();
        m_pServer.reset();
    }

    /// Starts the server on a free loopback port with the configuration's keys.
    bool Start(const std::string& strKeys)
    {
        std::string strPath = m_Directory.WriteFile("server.xml", "<config>" + strKeys + "</config>");
        Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "rb"));
        m_pRoot = CElementChunk::Load(pStream.Get());
        m_pServer = std::make_unique<CBaseServer>(&m_Log.GetContext());
        auto pManager = std::make_unique<CManager>(&m_Log.GetContext(), true);
        pManager->GetGamesList().RegisterServerGames();
        m_pServer->SetManager(std::move(pManager));
        m_pServer->InitialiseFrameTimer();
        if (!m_pRoot || !m_pServer->ParseConfig(CServerConfiguration(m_pRoot.get())) ||
            !m_pServer->StartNetwork(0, "127.0.0.1", false, false))
            return false;
        m_pServer->GetNetServer()->SetPeerDeadlines(5000, CONNECT_REQUEST_DEADLINE_MS);
        m_usPort = m_pServer->GetNetServer()->GetPort();
        return true;
    }

    CNetClient* StartClient()
    {
        m_Clients.push_back(std::make_unique<CNetClient>());
        return m_Clients.back()->StartConnect("127.0.0.1", m_usPort) ? m_Clients.back().get() : nullptr;
    }

    /// Runs frames, servicing every client between them, until the condition holds.
    bool RunUntil(const std::function<bool()>& Done)
    {
        const uint64_t uiGiveUp = OS::GetMilliseconds() + RUN_TIMEOUT_MS;
        for (;;)
        {
            m_pServer->ProcessFrame();
            for (auto& pClient : m_Clients)
                pClient->Poll(1);
            if (Done())
                return true;
            if (OS::GetMilliseconds() >= uiGiveUp)
                return false;
        }
    }

    CLogCapture m_Log;
    CTempDirectory m_Directory;
    std::unique_ptr<CElementChunk> m_pRoot;
    std::unique_ptr<CBaseServer> m_pServer;
    uint16_t m_usPort = 0;
    std::vector<std::unique_ptr<CNetClient>> m_Clients;
};

TEST_F(IdleConnectionTest, ClientThatAskedToJoinOutlivesTheDeadlineThatDropsAnIdleOne)
{
    ASSERT_TRUE(Start(""));
    // Ann connects first and asks to join; Idle connects after her and never asks.
    CNetClient* pAnn = StartClient();
    ASSERT_NE(pAnn, nullptr);
    ASSERT_TRUE(RunUntil([&] { return pAnn->IsConnected(); }));
    tConnectFields Fields;
    Fields.m_strName = "Ann";
    ASSERT_TRUE(pAnn->Send(CConnectRequestPacket(Fields)));
    ASSERT_TRUE(RunUntil([&] { return pAnn->WaitForPacket(PACKET_CONNECTION_ACCEPTED, 0); }));
    CNetClient* pIdle = StartClient();
    ASSERT_NE(pIdle, nullptr);
    ASSERT_TRUE(RunUntil([&] { return pIdle->IsConnected(); }));

    // Ann's deadline came first; she would have gone no later than Idle.
    ASSERT_TRUE(RunUntil([&] { return !pIdle->IsConnected(); })) << "the idle connection was never dropped";
    EXPECT_TRUE(pAnn->IsConnected());
    EXPECT_EQ(m_pServer->GetPlayerCount(), 1);
}

TEST_F(IdleConnectionTest, ConfiguredBoundLimitsTheConnectionsOfOneAddress)
{
    ASSERT_TRUE(Start("<maxconnectionsperaddress>2</maxconnectionsperaddress>"));
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(StartClient(), nullptr);
    // Two get in; the third only once an idle one has been dropped at the deadline.
    bool bOverBound = false;
    ASSERT_TRUE(RunUntil(
        [&]
        {
            bOverBound = bOverBound || m_pServer->GetNetServer()->GetConnectedCount() > 2;
            return CountOf(m_Log.GetText(), "CONNECT: 127.0.0.1 is attempting to connect") >= 3;
        }));
    EXPECT_FALSE(bOverBound) << "one address held more connections than the configured bound";
}

} // namespace
