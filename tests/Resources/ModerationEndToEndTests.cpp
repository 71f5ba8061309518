// The moderation demo resource in the real server: join and quit lines in chat,
// the operator's players, kick, ban and unban from the console and the remote
// console, and a player who types them refused.
#include "Network/DisconnectReason.h"
#include "Server/GameClient.h"
#include "Server/RConClient.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace LumenTest;

namespace
{

const std::string RCON_PASSWORD = "s3cret";

tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

/// The next lines of remote-console output, joined with line feeds.
std::string ReadLines(CRConClient& Operator, int iCount)
{
    std::string strLines;
    for (int i = 0; i < iCount; ++i)
    {
        uint8_t ucLevel;
        std::string strLine;
        if (!Operator.ReadLine(ucLevel, strLine))
            break;
        strLines += strLine + "\n";
    }
    return strLines;
}

class ModerationEndToEnd : public ::testing::Test
{
protected:
    ModerationEndToEnd()
        : m_Server("<resources><resource src=\"moderation\"/></resources>\n"
                   "<maxconnectionsperaddress>8</maxconnectionsperaddress>\n"
                   "<rcon>true</rcon><rconport>0</rconport><rconpassword>" +
                       RCON_PASSWORD + "</rconpassword>\n",
                   {std::filesystem::path(DEMO_RESOURCES) / "moderation"})
    {
    }

    bool WaitForConsole(const std::string& strText) { return WaitForCount(m_Server, strText, 1); }

    CTestServer m_Server;
};

TEST_F(ModerationEndToEnd, OnlyTheOperatorsKickBanAndUnban)
{
    ASSERT_TRUE(m_Server.Started()) << m_Server.Output();
    ASSERT_TRUE(m_Server.WaitFor("moderation")) << m_Server.Output();

    CGameClient Alice, Alfred;
    ASSERT_TRUE(Alice.Join(m_Server.Port(), Named("Alice")));
    ASSERT_TRUE(Alfred.Join(m_Server.Port(), Named("Alfred")));
    EXPECT_TRUE(Alice.WaitForChatLine("Alfred joined the server"));

    // The console lists both; a usage line and an ambiguous name change nothing.
    m_Server.Console("players");
    EXPECT_TRUE(WaitForConsole("0  Alice  127.0.0.1")) << m_Server.Output();
    EXPECT_TRUE(WaitForConsole("1  Alfred  127.0.0.1"));
    EXPECT_TRUE(WaitForConsole("2 player(s) connected"));
    m_Server.Console("kick");
    EXPECT_TRUE(WaitForConsole("Usage: kick INDEX|NAME [reason]"));
    m_Server.Console("kick al");
    EXPECT_TRUE(WaitForConsole("'al' fits Alice, Alfred: say which."));
    m_Server.Console("ban 7");
    EXPECT_TRUE(WaitForConsole("No client has the index 7."));

    // A player typing an operator's command is told so, and nobody goes.
    for (const char* szCommand : {"kick", "ban", "unban", "players"})
    {
        ASSERT_TRUE(Alfred.Command(szCommand, "0"));
        EXPECT_TRUE(Alfred.WaitForChatLine(std::string("Only the server console may use /") + szCommand + "."));
    }
    EXPECT_EQ(Alice.WaitForRefusal(200), -1);

    // The remote console may run them too, and the answer comes back to it.
    const uint16_t usRConPort = m_Server.Process().WaitForPortAfter("Remote console is listening on port ");
    ASSERT_NE(usRConPort, 0);
    CRConClient Operator;
    ASSERT_TRUE(Operator.Connect(usRConPort));
    ASSERT_TRUE(Operator.Login(RCON_PASSWORD));
    ASSERT_EQ(Operator.ReadLogin(), 1);
    ASSERT_TRUE(Operator.Command("/players"));
    const std::string strListed = ReadLines(Operator, 3);
    EXPECT_NE(strListed.find("0  Alice  127.0.0.1"), std::string::npos) << strListed;
    EXPECT_NE(strListed.find("1  Alfred  127.0.0.1"), std::string::npos) << strListed;
    EXPECT_NE(strListed.find("2 player(s) connected"), std::string::npos) << strListed;

    // A kick by the start of a name: the client goes, the others hear why.
    m_Server.Console("kick alf test");
    EXPECT_EQ(Alfred.WaitForRefusal(), DISCONNECT_KICKED);
    EXPECT_TRUE(Alice.WaitForChatLine("Alfred was kicked: test"));
    EXPECT_TRUE(Alice.WaitForChatLine("Alfred left the server (kicked)"));

    // A ban by index: the client goes and its address is refused until unbanned.
    CGameClient Bert;
    ASSERT_TRUE(Bert.Join(m_Server.Port(), Named("Bert")));
    ASSERT_EQ(Bert.m_iIndex, 1);
    m_Server.Console("ban 1 5 spam");
    EXPECT_EQ(Bert.WaitForRefusal(), DISCONNECT_BANNED);
    EXPECT_TRUE(Alice.WaitForChatLine("Bert was banned for 5 minute(s): spam"));
    EXPECT_TRUE(Alice.WaitForChatLine("Bert left the server (banned)"));
    CGameClient Refused;
    ASSERT_TRUE(Refused.Connect(m_Server.Port()));
    ASSERT_TRUE(Refused.SendConnect(Named("Bert")));
    EXPECT_EQ(Refused.WaitForRefusal(), DISCONNECT_BANNED);

    m_Server.Console("unban 127.0.0.2");
    EXPECT_TRUE(WaitForConsole("127.0.0.2 is not banned."));
    m_Server.Console("unban 127.0.0.1");
    EXPECT_TRUE(WaitForConsole("UNBAN: 127.0.0.1 may join again"));
    CGameClient Again;
    EXPECT_TRUE(Again.Join(m_Server.Port(), Named("Bert")));
}

} // namespace
