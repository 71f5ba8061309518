// The join password changed at run time by a Lua resource in the server built
// in this process: connect requests after the change are checked against the
// new password (the wrong one refused with the password reason), an empty one
// removes it, and without the random generator the password stays as it was.
#include "Engine/Core/Lockable.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Network/DisconnectReason.h"
#include "Scripting/CommandHandlers.h"
#include "Support/FailingRandom.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

const char* const PASSWORD_SCRIPT = R"lua(
addCommandHandler("joinpassword", function(command, parameters, caller)
    print("setPassword answered " .. tostring(server.setPassword(parameters or "")))
end)
)lua";

class JoinPasswordEndToEnd : public ::testing::Test
{
protected:
    void StartWith(const std::string& strKeys)
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();
        m_pHost->Dir().WriteFile("resources/admin/meta.xml",
                                 "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_pHost->Dir().WriteFile("resources/admin/main.lua", PASSWORD_SCRIPT);
        ASSERT_TRUE(m_pHost->Start(strKeys + "<resources><resource src=\"admin\"/></resources>"));
    }

    void TearDown() override { m_pHost.reset(); }

    /// Sets the password through the script; what setPassword answered.
    std::string SetPassword(const std::string& strPassword)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        size_t uiBefore = m_Log.GetText().size();
        m_pServer->GetCommandHandlers().ConsoleCommandOnly(("joinpassword " + strPassword).c_str(), nullptr, true);
        std::string strLog = m_Log.GetText().substr(uiBefore);
        size_t uiAt = strLog.find("setPassword answered ");
        return uiAt == std::string::npos ? "nothing" : strLog.substr(uiAt + 21, strLog.find("\r\n", uiAt) - uiAt - 21);
    }

    /// Whether a client giving the password is admitted; refused ones must be refused for the password.
    bool Admitted(const std::string& strPassword)
    {
        CGameClient Client;
        tConnectFields Fields;
        Fields.m_strName = "Guest" + std::to_string(++m_iGuests);
        Fields.m_strPassword = strPassword;
        if (!Client.Connect(m_pHost->GetPort()) || !Client.SendConnect(Fields))
            return false;
        tReceivedPacket Answer;
        if (Client.m_Net.WaitForPacket(PACKET_CONNECTION_ACCEPTED, WAIT_MS, &Answer))
            return true;
        EXPECT_EQ(Client.WaitForRefusal(), DISCONNECT_WRONGPASSWORD) << strPassword;
        return false;
    }

    CLogCapture m_Log;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    int m_iGuests = 0;
};

} // namespace

TEST_F(JoinPasswordEndToEnd, ANewPasswordHoldsForTheNextJoinAndAnEmptyOneRemovesIt)
{
    ASSERT_NO_FATAL_FAILURE(StartWith("<password>first</password>"));
    EXPECT_TRUE(Admitted("first"));
    EXPECT_EQ(SetPassword("second"), "true");
    EXPECT_FALSE(Admitted("first"));
    EXPECT_FALSE(Admitted(""));
    EXPECT_TRUE(Admitted("second"));
    EXPECT_EQ(SetPassword(""), "true");
    EXPECT_TRUE(Admitted(""));
    EXPECT_TRUE(Admitted("anything"));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        EXPECT_FALSE(m_Log.Contains("second")) << "the password itself is never logged";
    }
}

TEST_F(JoinPasswordEndToEnd, AServerStartedWithoutAPasswordChecksTheOneAScriptSets)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(""));
    EXPECT_TRUE(Admitted("whatever"));
    EXPECT_EQ(SetPassword("open sesame"), "true");
    EXPECT_FALSE(Admitted("whatever"));
    EXPECT_TRUE(Admitted("open sesame"));
}

TEST_F(JoinPasswordEndToEnd, WithoutTheRandomGeneratorThePasswordStaysAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(StartWith("<password>kept</password>"));
    {
        CFailingRandom Failing;
        EXPECT_EQ(SetPassword("guessable"), "false");
    }
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        EXPECT_TRUE(m_Log.Contains("The join password was left unchanged"));
    }
    EXPECT_FALSE(Admitted("guessable"));
    EXPECT_TRUE(Admitted("kept"));
}
