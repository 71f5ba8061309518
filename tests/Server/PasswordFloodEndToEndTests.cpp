// Join passwords against the real server: a flood of connect requests with
// passwords, each costing a bcrypt check, must not hold up the frame loop, so
// a joined client's chat still comes through while the checks are running.
#include "GameClient.h"

#include "Engine/Core/OS.h"
#include "Network/DisconnectReason.h"

#include <gtest/gtest.h>
#include <memory>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

tConnectFields WithPassword(const std::string& strName, const std::string& strPassword)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    Fields.m_strPassword = strPassword;
    return Fields;
}

constexpr size_t FLOOD_SIZE = 40;
constexpr const char* WRONG_LINE = "revoked connection [WRONG PASSWORD]";

} // namespace

TEST(PasswordFloodEndToEnd, ChatGetsThroughWhileAFloodOfPasswordsIsChecked)
{
    CTestServer Server("<password>secret</password>\n");
    ASSERT_TRUE(Server.Started()) << Server.Output();
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(Server.Port(), WithPassword("Ann", "secret")));

    std::vector<std::unique_ptr<CNetClient>> Flood;
    for (size_t i = 0; i < FLOOD_SIZE; ++i)
    {
        Flood.push_back(std::make_unique<CNetClient>());
        ASSERT_TRUE(Flood.back()->StartConnect("127.0.0.1", Server.Port()));
    }
    auto AllConnected = [&] {
        for (auto& pClient : Flood)
        {
            if (!pClient->IsConnected())
                return false;
        }
        return true;
    };
    for (int i = 0; i < 20000 && !AllConnected(); ++i)
    {
        for (auto& pClient : Flood)
            pClient->Poll(0);
        Ann.m_Net.Poll(1);
    }
    ASSERT_TRUE(AllConnected());

    for (size_t i = 0; i < FLOOD_SIZE; ++i)
        ASSERT_TRUE(Flood[i]->Send(CConnectRequestPacket(WithPassword("Flood" + std::to_string(i), "wrong"))));
    ASSERT_TRUE(Ann.Chat("ping"));
    std::string strText;
    uint32_t uiValue;
    ASSERT_TRUE(Ann.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText, "Ann: ping");
    size_t uiCheckedBeforeChat = CountOf(Server.Output(), WRONG_LINE);

    // Every request of the flood is answered: a wrong password, or busy when too many wait.
    size_t uiWrong = 0, uiBusy = 0;
    uint64_t uiGiveUp = OS::GetMilliseconds() + 300000;
    for (auto& pClient : Flood)
    {
        while (pClient->IsConnected() && OS::GetMilliseconds() < uiGiveUp)
        {
            for (auto& pOther : Flood)
                pOther->Poll(0);
            Ann.m_Net.Poll(1);
        }
        ASSERT_FALSE(pClient->IsConnected());
        uint32_t uiReason = pClient->GetDisconnectReason();
        EXPECT_TRUE(uiReason == DISCONNECT_WRONGPASSWORD || uiReason == DISCONNECT_FULL) << uiReason;
        uiWrong += uiReason == DISCONNECT_WRONGPASSWORD;
        uiBusy += uiReason == DISCONNECT_FULL;
    }
    EXPECT_TRUE(WaitForCount(Server, WRONG_LINE, uiWrong));
    EXPECT_EQ(CountOf(Server.Output(), "revoked connection [SERVER BUSY]"), uiBusy);
    EXPECT_GT(uiWrong, 1u);
    EXPECT_LT(uiCheckedBeforeChat, uiWrong) << "the chat did not wait for the password checks";

    // Afterwards the right password still gets in.
    CGameClient Bob;
    EXPECT_TRUE(Bob.Join(Server.Port(), WithPassword("Bob", "secret")));
}

TEST(PasswordFloodEndToEnd, AClientLeavingDuringItsCheckIsForgotten)
{
    CTestServer Server("<password>secret</password>\n<maxplayers>1</maxplayers>\n");
    ASSERT_TRUE(Server.Started()) << Server.Output();
    // Ann asks and leaves before her check can have finished; her right password
    // must not admit a client that is gone, so the one slot stays free.
    {
        CGameClient Ann;
        ASSERT_TRUE(Ann.Connect(Server.Port()));
        ASSERT_TRUE(Ann.SendConnect(WithPassword("Ann", "secret")));
        Ann.m_Net.Disconnect(DISCONNECT_GRACEFUL, WAIT_MS);
    }
    CGameClient Bob;
    EXPECT_TRUE(Bob.Join(Server.Port(), WithPassword("Bob", "secret")));
    EXPECT_EQ(Bob.m_iIndex, 0);
}
