// The table of refusals: each kind's reason code and bracket text as the
// README lists them, and the one line a refusal logs before the connection ends.
#include "Network/DisconnectReason.h"
#include "Server/BaseServer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// The base server, with the set of closing peers in view.
class CRefusingServer : public CBaseServer
{
public:
    using CBaseServer::CBaseServer;
    // Reports whether RefuseConnection has put the peer into the base server's closing set.
    bool IsClosing(tPeerHandle pPeer) const { return m_ClosingPeers.count(pPeer) != 0; }
};

} // namespace

TEST(RefusalTable, EachRefusalHasItsReasonCodeAndTag)
{
    // Reason codes are not one per kind: SERVER BUSY shares DISCONNECT_FULL with SERVER FULL, and
    // a script refusal sends DISCONNECT_KICKED.
    const struct
    {
        eRefusal eKind;
        uint32_t uiReason;
        const char* szTag;
    } Expected[] = {
        {REFUSAL_BANNED, DISCONNECT_BANNED, "BANNED"},
        {REFUSAL_UNSUPPORTED_CLIENT, DISCONNECT_UNSUPPORTEDCLIENT, "UNSUPPORTED CLIENT"},
        {REFUSAL_WRONG_PASSWORD, DISCONNECT_WRONGPASSWORD, "WRONG PASSWORD"},
        {REFUSAL_INVALID_NICKNAME, DISCONNECT_INVALIDNICKNAME, "INVALID NICKNAME"},
        {REFUSAL_WRONG_GAME, DISCONNECT_UNSUPPORTEDENGINE, "WRONG GAME"},
        {REFUSAL_NICKNAME_IN_USE, DISCONNECT_NICKNAMEINUSE, "NICKNAME IN USE"},
        {REFUSAL_SERVER_FULL, DISCONNECT_FULL, "SERVER FULL"},
        {REFUSAL_SERVER_BUSY, DISCONNECT_FULL, "SERVER BUSY"},
        {REFUSAL_CRC_CHECK_FAILED, DISCONNECT_ANTICHEAT, "CRC CHECK FAILED"},
        {REFUSAL_REFUSED_BY_SCRIPT, DISCONNECT_KICKED, "REFUSED BY SCRIPT"},
    };
    // Adding a refusal kind without a row here stops compilation.
    static_assert(sizeof(Expected) / sizeof(Expected[0]) == REFUSAL_COUNT, "every refusal is listed");
    for (const auto& Case : Expected)
    {
        SCOPED_TRACE(Case.szTag);
        EXPECT_EQ(GetRefusal(Case.eKind).m_uiReason, Case.uiReason);
        EXPECT_STREQ(GetRefusal(Case.eKind).m_szTag, Case.szTag);
    }
}

TEST(RefusalTable, ARefusalLogsItsLineAndEndsTheConnection)
{
    CLogCapture Log;
    CRefusingServer Server(&Log.GetContext());
    // Two distinct made-up handles. Bob's stays out of the closing set until he is refused
    // himself.
    auto pAnn = reinterpret_cast<tPeerHandle>(uintptr_t(0x10));
    auto pBob = reinterpret_cast<tPeerHandle>(uintptr_t(0x20));

    Server.RefuseConnection(pAnn, REFUSAL_NICKNAME_IN_USE, "Ann");
    // The logged line ends in "\r\n" and names the peer by the text passed in.
    EXPECT_TRUE(Log.Contains("CONNECT: Ann revoked connection [NICKNAME IN USE]\r\n")) << Log.GetText();
    EXPECT_TRUE(Server.IsClosing(pAnn));
    EXPECT_FALSE(Server.IsClosing(pBob));

    // An optional fourth argument is appended inside the bracket after " - ".
    Server.RefuseConnection(pBob, REFUSAL_CRC_CHECK_FAILED, "127.0.0.1", "data/carcols.dat");
    EXPECT_TRUE(Log.Contains("CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - data/carcols.dat]\r\n"))
        << Log.GetText();
    EXPECT_TRUE(Server.IsClosing(pBob));
}
