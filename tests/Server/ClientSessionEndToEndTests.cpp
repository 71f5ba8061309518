// Joined clients of the real server: chat relayed as "Name: text", the
// operator's "say", commands from clients, and every way of leaving, each of
// which frees the slot and tells the others.
#include "GameClient.h"
#include "Network/DisconnectReason.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

/// A chat packet with a length field that need not match its text.
class CRawChat : public Packet
{
public:
    CRawChat(uint32_t uiLength, const std::string& strText) : Packet(PACKET_CHAT)
    {
        CBinaryWriter Writer(this);
        Writer.WriteUInt32(uiLength);
        Writer.WriteBytes(strText.data(), strText.size());
    }
};

class ClientSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Server.Started()) << m_Server.Output();
        ASSERT_TRUE(m_Ann.Join(m_Server.Port(), Named("Ann")));
        ASSERT_TRUE(m_Bob.Join(m_Server.Port(), Named("Bob")));
    }

    /// The next chat line at a client, as "text/value".
    std::string NextChat(CGameClient& Client)
    {
        std::string strText;
        uint32_t uiValue = 0;
        if (!Client.WaitForChat(strText, uiValue))
            return "(none)";
        return strText + "/" + std::to_string(uiValue);
    }

    CTestServer m_Server;
    CGameClient m_Ann, m_Bob;
};

} // namespace

TEST_F(ClientSession, ChatIsRelayedToEveryoneAsNameColonText)
{
    ASSERT_TRUE(m_Ann.Chat("hello"));
    EXPECT_EQ(NextChat(m_Bob), "Ann: hello/1");
    EXPECT_EQ(NextChat(m_Ann), "Ann: hello/1") << "the speaker hears it too";
    EXPECT_TRUE(m_Server.WaitFor("Ann: hello"));

    // Malformed lines are dropped; a text ends at its first zero byte.
    ASSERT_TRUE(m_Ann.Send(CRawChat(0, "")));
    ASSERT_TRUE(m_Ann.Send(CRawChat(4097, std::string(4097, 'x'))));
    ASSERT_TRUE(m_Ann.Send(CRawChat(10, "short")));
    ASSERT_TRUE(m_Ann.Send(CRawChat(1, std::string("\0", 1))));
    ASSERT_TRUE(m_Ann.Send(CRawChat(8, std::string("hi\0there", 8))));
    ASSERT_TRUE(m_Ann.Chat(std::string(4096, 'y')));
    EXPECT_EQ(NextChat(m_Bob), "Ann: hi/1");
    EXPECT_EQ(NextChat(m_Bob), "Ann: " + std::string(4096, 'y') + "/1");
}

// Chat and names were logged byte for byte: a CR LF and a time stamp in a chat line
// wrote a convincing line of its own into ServerLog.log, and escape sequences reached
// the operator's terminal. They are logged escaped; clients still get the text as sent.
TEST_F(ClientSession, ChatAndNamesCannotForgeLogLinesOrReachTheTerminal)
{
    const std::string strForged = "<01/01/2030 - 12:00:00> [WARN]    CONNECT: 10.6.6.6 revoked connection [BANNED]";
    const std::string strChat = "hi\r\n" + strForged + "\x1b[2J\x1b]0;owned\x07";
    ASSERT_TRUE(m_Ann.Chat(strChat));
    EXPECT_EQ(NextChat(m_Bob), "Ann: " + strChat + "/1") << "what is relayed is unchanged";

    CGameClient Eve;
    tConnectFields Fields = Named("Eve\r\n\x1b[2J");
    Fields.m_ucGame = 2;
    ASSERT_TRUE(Eve.Connect(m_Server.Port()));
    ASSERT_TRUE(Eve.SendConnect(Fields));
    EXPECT_EQ(Eve.WaitForRefusal(), static_cast<int64_t>(DISCONNECT_UNSUPPORTEDENGINE));

    const std::string strChatLine = "Ann: hi\\r\\n" + strForged + "\\x1b[2J\\x1b]0;owned\\x07";
    const std::string strRefusalLine = "CONNECT: Eve\\r\\n\\x1b[2J revoked connection [WRONG GAME]";
    ASSERT_TRUE(m_Server.WaitFor(strRefusalLine)) << m_Server.Output();
    for (const std::string& strWhere : {std::string("console"), std::string("log file")})
    {
        SCOPED_TRACE(strWhere);
        const std::string strOutput = strWhere == "console" ? m_Server.Output() : m_Server.LogFile();
        EXPECT_NE(strOutput.find(strChatLine), std::string::npos) << strOutput;
        EXPECT_NE(strOutput.find(strRefusalLine), std::string::npos);
        EXPECT_EQ(strOutput.find("\x1b[2J"), std::string::npos) << "no escape sequence gets through";
        EXPECT_EQ(strOutput.find("\n" + strForged), std::string::npos) << "no line of the client's making";
    }
    EXPECT_EQ(m_Server.LogFile().find('\x1b'), std::string::npos) << "the file holds no escape byte at all";

    // Command names reach the log when they are unknown (typed here; a remote console will send them too).
    m_Server.Console("no\x1b[2Jsuch");
    EXPECT_TRUE(m_Server.WaitFor("'no\\x1b[2Jsuch' is not recognized"));
}

TEST_F(ClientSession, TheOperatorSaysAsTheConsole)
{
    m_Server.Console("say hi there");
    EXPECT_EQ(NextChat(m_Ann), "Console: hi there/1");
    EXPECT_EQ(NextChat(m_Bob), "Console: hi there/1");
    EXPECT_TRUE(m_Server.WaitFor("Console: hi there"));
}

TEST_F(ClientSession, ClientsCannotRunTheOperatorsCommandsAndGetNoAnswerForUnknownOnes)
{
    ASSERT_TRUE(m_Ann.Command("say", "from a client"));
    ASSERT_TRUE(m_Ann.Command("quit", ""));
    ASSERT_TRUE(m_Ann.Command("nosuchcommand", "x"));
    ASSERT_TRUE(m_Ann.Command("exit", std::string(300, 'p')));
    ASSERT_TRUE(m_Ann.Chat("still here"));
    EXPECT_EQ(NextChat(m_Bob), "Ann: still here/1") << "the server kept running and said nothing for Ann";
    EXPECT_EQ(m_Server.Output().find("is not recognized"), std::string::npos);
    EXPECT_EQ(m_Server.Output().find("from a client"), std::string::npos);

    m_Server.Console("nosuchcommand");
    EXPECT_TRUE(m_Server.WaitFor("'nosuchcommand' is not recognized as an internal or external command"));
}

TEST_F(ClientSession, EveryWayOfLeavingFreesTheSlotAndTellsTheOthers)
{
    struct tWay
    {
        const char* szWhat;
        bool bRequest;        // packet 16 rather than the transport's own disconnect
        size_t uiReasonBytes; // how many bytes of the 4-byte reason packet 16 carries
        uint32_t uiReason;    // reported reason
        int64_t iServerSays;  // what the server ends the connection with (-1: nothing to wait for)
    };
    const tWay Ways[] = {
        {"leave request without a reason", true, 0, 0, DISCONNECT_GRACEFUL},
        {"leave request with reason 12", true, 4, DISCONNECT_NICKNAMEINUSE, DISCONNECT_NICKNAMEINUSE},
        // A reason cut short is no reason: its stray bytes used to become the reason (170, 48042...).
        {"leave request with a reason cut to 1 byte", true, 1, 0xAAAAAAAA, DISCONNECT_GRACEFUL},
        {"leave request with a reason cut to 3 bytes", true, 3, 0xAAAAAAAA, DISCONNECT_GRACEFUL},
        {"transport disconnect", false, 0, DISCONNECT_GRACEFUL, -1},
        {"transport disconnect with reason 12", false, 0, DISCONNECT_NICKNAMEINUSE, -1},
    };
    for (const tWay& Way : Ways)
    {
        SCOPED_TRACE(Way.szWhat);
        CGameClient Cid;
        ASSERT_TRUE(Cid.Join(m_Server.Port(), Named("Cid")));
        ASSERT_EQ(Cid.m_iIndex, 2) << "the slot of the previous leaver is free again";
        if (Way.bRequest)
        {
            Packet Leave(PACKET_DISCONNECT_REQUEST);
            CBinaryWriter(&Leave).WriteBytes(&Way.uiReason, Way.uiReasonBytes);
            ASSERT_TRUE(Cid.Send(Leave));
            EXPECT_EQ(Cid.WaitForRefusal(), Way.iServerSays);
        }
        else
            Cid.m_Net.Disconnect(Way.uiReason, WAIT_MS);
        tReceivedPacket Removed;
        ASSERT_TRUE(m_Ann.m_Net.WaitForPacket(PACKET_CLIENT_LEFT, WAIT_MS, &Removed));
        EXPECT_EQ(Removed.m_Body, (std::vector<uint8_t>{1, 0, 2, 0, 0, 0}));
        ASSERT_TRUE(m_Bob.m_Net.WaitForPacket(PACKET_CLIENT_LEFT, WAIT_MS));
        EXPECT_FALSE(m_Ann.Receives(PACKET_CLIENT_LEFT, 100)) << "one departure, one packet";
    }
}
