// Every way the real server refuses a connect request: the reason code the
// client is sent away with and the warning line, in the order of the checks
// (a request that fails two checks is refused by the earlier one).
#include "Engine/Files/DataArchive.h"
#include "Engine/Files/TARArchive.h"
#include "Engine/Hashes/MD5Hash.h"
#include "GameClient.h"
#include "Network/DisconnectReason.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// One refusal case: a label for the failure trace, the connect fields to send, the reason code the
// client must be sent away with, and the exact warning line the server must print.
struct tRefusal
{
    const char* szWhat;
    tConnectFields Fields;
    uint32_t uiReason;
    const char* szLine;
};

tConnectFields Fields(const std::string& strName, const std::string& strPassword, uint8_t ucGame = 1,
                      uint32_t uiProtocol = 29, std::array<uint32_t, 4> Version = {1, 1, 0, 0})
{
    tConnectFields Result;
    Result.m_strName = strName;
    Result.m_strPassword = strPassword;
    Result.m_ucGame = ucGame;
    Result.m_uiProtocol = uiProtocol;
    Result.m_Version = Version;
    return Result;
}

/// Sends one connect request from a new client and expects the refusal with its line.
void ExpectRefused(CTestServer& Server, const tRefusal& Case)
{
    SCOPED_TRACE(Case.szWhat);
    // Several cases share a line (WRONG PASSWORD twice, INVALID NICKNAME three times). Counting
    // the line before the request and then waiting for one more ties the line to this request, not
    // to an earlier case.
    size_t uiBefore = CountOf(Server.Output(), Case.szLine);
    CGameClient Client;
    ASSERT_TRUE(Client.Connect(Server.Port()));
    ASSERT_TRUE(Client.SendConnect(Case.Fields));
    EXPECT_EQ(Client.WaitForRefusal(), static_cast<int64_t>(Case.uiReason));
    EXPECT_TRUE(WaitForCount(Server, Case.szLine, uiBefore + 1)) << Server.Output();
    // The refused client must not also have been told it was accepted.
    EXPECT_FALSE(Client.Receives(PACKET_CONNECTION_ACCEPTED, 0));
}

} // namespace

TEST(RefusalEndToEnd, EveryCheckInItsOrderWithItsReasonAndLine)
{
    // The join password "pw" and a single slot let the later cases test the name-in-use and full
    // checks against one admitted client.
    CTestServer Server("<minclientversion>1.0.0.1</minclientversion>\n<password>pw</password>\n"
                       "<maxplayers>1</maxplayers>\n");
    ASSERT_TRUE(Server.Started()) << Server.Output();

    // 32 bytes, one more than the 31-byte name admitted below, so the two cases bracket the length
    // limit.
    const std::string strLong(32, 'n');
    // The cases labelled with two faults fix the order of the checks. Protocol comes before
    // password, password before name, name before game, and game before the name-in-use check. The
    // line names the peer by its address until its name has passed the name check, and by that
    // name after. Protocol refusals also carry the protocol in parentheses.
    const tRefusal Refusals[] = {
        {"wrong protocol, and a wrong password", Fields("Ann", "nope", 1, 28), DISCONNECT_UNSUPPORTEDCLIENT,
         "CONNECT: 127.0.0.1 (28) revoked connection [UNSUPPORTED CLIENT]"},
        {"older client", Fields("Ann", "pw", 1, 29, {1, 0, 0, 0}), DISCONNECT_UNSUPPORTEDCLIENT,
         "CONNECT: 127.0.0.1 revoked connection [UNSUPPORTED CLIENT]"},
        {"wrong password, and a bad name", Fields("", "nope"), DISCONNECT_WRONGPASSWORD,
         "CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"},
        {"no password", Fields("Ann", ""), DISCONNECT_WRONGPASSWORD,
         "CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"},
        {"name of 32 bytes", Fields(strLong, "pw"), DISCONNECT_INVALIDNICKNAME,
         "CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"},
        {"empty name, and a wrong game", Fields("", "pw", 2), DISCONNECT_INVALIDNICKNAME,
         "CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"},
        {"name beginning with a zero byte", Fields(std::string("\0Ann", 4), "pw"), DISCONNECT_INVALIDNICKNAME,
         "CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"},
        {"wrong game, and the console's name", Fields("Console", "pw", 2), DISCONNECT_UNSUPPORTEDENGINE,
         "CONNECT: Console revoked connection [WRONG GAME]"},
        {"the console's name in other letters", Fields("cONSOLE", "pw"), DISCONNECT_NICKNAMEINUSE,
         "CONNECT: cONSOLE revoked connection [NICKNAME IN USE]"},
    };
    // Every case runs on the same server. The one slot is still free afterwards, which shows that
    // refused clients keep none.
    for (const tRefusal& Case : Refusals)
        ExpectRefused(Server, Case);

    // A name of 31 bytes and a client newer than the minimum are let in.
    const std::string strName(31, 'a');
    // A 31-byte name is admitted, and index 0 shows this client takes the first slot.
    CGameClient First;
    ASSERT_TRUE(First.Admit(Server.Port(), Fields(strName, "pw")));
    EXPECT_EQ(First.m_iIndex, 0);

    // Here the single slot is held by First. Thirty-one 'A's match First's 'a's regardless of
    // case, and they are refused as a name in use rather than as full, so the name check comes
    // before the full check.
    const tRefusal Later[] = {
        {"a present name in other letters, on a full server", Fields(std::string(31, 'A'), "pw"),
         DISCONNECT_NICKNAMEINUSE, "CONNECT: AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA revoked connection [NICKNAME IN USE]"},
        {"full", Fields("Bob", "pw"), DISCONNECT_FULL, "CONNECT: Bob revoked connection [SERVER FULL]"},
    };
    for (const tRefusal& Case : Later)
        ExpectRefused(Server, Case);
}

// The default server sets no join password, so only the password field's unreadable bytes can
// cause this refusal.
TEST(RefusalEndToEnd, AnUnreadablePasswordIsRefusedEvenWithoutAJoinPassword)
{
    CTestServer Server;
    ASSERT_TRUE(Server.Started()) << Server.Output();
    // The request is built by hand, since it needs a password field that the fields helper cannot
    // produce.
    Packet Request(PACKET_CONNECT_REQUEST);
    CBinaryWriter Writer(&Request);
    for (uint32_t uiField : {29u, 1u, 0u, 0u, 0u})
        Writer.WriteUInt32(uiField);
    // These bytes stand where the password goes. The name "Ann" and the byte after it are
    // ordinary, so only the password field is at fault.
    const uint8_t aucSixGroups[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    Writer.WriteBytes(aucSixGroups, sizeof(aucSixGroups));
    Writer.WriteUInt16(3);
    Writer.WriteBytes("Ann", 3);
    Writer.WriteUInt8(1);

    CGameClient Client;
    ASSERT_TRUE(Client.Connect(Server.Port()));
    ASSERT_TRUE(Client.Send(Request));
    EXPECT_EQ(Client.WaitForRefusal(), DISCONNECT_WRONGPASSWORD);
    EXPECT_TRUE(Server.WaitFor("CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"));

    // Afterwards a normal client with any password is admitted, which confirms that the server has
    // no join password.
    CGameClient Any;
    EXPECT_TRUE(Any.Admit(Server.Port(), Fields("Any", "whatever")));
}

TEST(RefusalEndToEnd, DuplicateNamesAllowedLetsTheConsolesNameAndTwinsIn)
{
    // With duplicate names allowed, neither the console's name nor two names that differ only in
    // case are refused.
    CTestServer Server("<duplicatenames>true</duplicatenames>\n");
    ASSERT_TRUE(Server.Started()) << Server.Output();
    CGameClient Console, Ann, ann;
    EXPECT_TRUE(Console.Admit(Server.Port(), Fields("Console", "")));
    EXPECT_TRUE(Ann.Admit(Server.Port(), Fields("Ann", "")));
    EXPECT_TRUE(ann.Admit(Server.Port(), Fields("ann", "")));
    // The three admitted clients take indexes 0, 1 and 2 in order.
    EXPECT_EQ(ann.m_iIndex, 2);
}

TEST(RefusalEndToEnd, GameFileCheckGatesEverythingElse)
{
    // Two anticheat files are listed. One has a source in the built-in archive, and the other has
    // no source at all. The unreadable one is reported and left out of the list sent to clients.
    CTestServer Server("<anticheat>\n<file path=\"data/carcols.dat\" src=\"/vehiclecolours.conf\"/>\n"
                       "<file path=\"data/missing.dat\" src=\"/no/such/file\"/>\n</anticheat>\n");
    ASSERT_TRUE(Server.Started()) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("Failed to read anticheat file /no/such/file."));

    // The digest of the server's copy, as the server reads it from the built-in archive.
    CTARArchive Archive;
    // The expected digest is computed from the same archive in memory. The test opens the file and
    // feeds MD5 in 1024-byte blocks until Read returns 0.
    Strong<Stream> pArchive = Strong<Stream>::Adopt(new CMemoryStream(GetDataArchive(), GetDataArchiveSize()));
    ASSERT_TRUE(Archive.Read(pArchive.Get()));
    Strong<Stream> pFile = Archive.Open("/vehiclecolours.conf", false);
    ASSERT_TRUE(pFile);
    CMD5Hash Hash;
    uint8_t aucBlock[1024];
    for (size_t uiRead; (uiRead = pFile->Read(aucBlock, sizeof(aucBlock))) != 0;)
        Hash.Add(aucBlock, uiRead);
    CMD5Hash::tDigest Digest = Hash.Finish();
    std::array<uint32_t, 4> Right;
    // The 16-byte digest is split into the four 32-bit words that a client answer carries.
    memcpy(Right.data(), Digest.data(), sizeof(Right));
    std::array<uint32_t, 4> Wrong = Right;
    // Flipping one bit of the third word gives a digest that differs from the right one by a
    // single bit.
    Wrong[2] ^= 1;

    // The list names only the file the server could read.
    CGameClient Ann;
    tReceivedPacket Request;
    ASSERT_TRUE(Ann.Admit(Server.Port(), Fields("Ann", "")));
    ASSERT_TRUE(Ann.m_Net.WaitForPacket(PACKET_GAME_FILE_CHECK, WAIT_MS, &Request));
    // The body is a 4-byte count of 1, then the path length of 16, then the path.
    // "data/carcols.dat" is 16 characters, and iterating the std::string adds no terminating null.
    std::vector<uint8_t> Expected = {1, 0, 0, 0, 16};
    for (char c : std::string("data/carcols.dat"))
        Expected.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(Request.m_Body, Expected);

    // Before the check nothing else is handled: no join, no chat.
    CGameClient Bob;
    // Bob completes the check and readies first so that he is there to receive chat. Ann then
    // sends chat and a ready request before answering.
    ASSERT_TRUE(Bob.Admit(Server.Port(), Fields("Bob", "")));
    ASSERT_TRUE(Bob.AnswerFileCheck({Right}));
    ASSERT_TRUE(Bob.Ready());
    ASSERT_TRUE(Ann.Chat("too early"));
    ASSERT_TRUE(Ann.Send(Packet(PACKET_CLIENT_READY)));
    EXPECT_FALSE(Ann.Receives(PACKET_JOIN_COMPLETE, 500));
    EXPECT_FALSE(Bob.Receives(PACKET_CHAT, 200));
    // Ann's early chat neither reaches Bob nor appears in the server output.
    EXPECT_EQ(Server.Output().find("Ann: too early"), std::string::npos);

    // After a correct answer, Ann's ready request is handled.
    ASSERT_TRUE(Ann.AnswerFileCheck({Right}));
    EXPECT_TRUE(Ann.Ready()) << "after the check the ready request is handled";
    // A second, wrong answer must change nothing. The chat that follows still reaches Bob and Ann
    // is not refused.
    ASSERT_TRUE(Ann.AnswerFileCheck({Wrong}));
    ASSERT_TRUE(Ann.Chat("checked"));
    std::string strText;
    uint32_t uiValue;
    ASSERT_TRUE(Bob.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText, "Ann: checked") << "a second answer from a checked client is ignored";

    // The fields are left empty because the loop admits with its own. Only a wrong digest names
    // the failing file in the bracket.
    const tRefusal Failures[] = {
        {"one entry fewer", {}, DISCONNECT_ANTICHEAT, "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]"},
        {"a wrong digest",
         {},
         DISCONNECT_ANTICHEAT,
         "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - data/carcols.dat]"},
    };
    // These answers pair with Failures by index: an empty list has one entry fewer than the single
    // file requested.
    const std::vector<std::array<uint32_t, 4>> Answers[] = {{}, {Wrong}};
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(Failures[i].szWhat);
        size_t uiBefore = CountOf(Server.Output(), Failures[i].szLine);
        CGameClient Cheat;
        // Both rounds use the name "Cheat". The second admit succeeds, so the first refusal
        // released the name.
        ASSERT_TRUE(Cheat.Admit(Server.Port(), Fields("Cheat", "")));
        ASSERT_TRUE(Cheat.AnswerFileCheck(Answers[i]));
        EXPECT_EQ(Cheat.WaitForRefusal(), DISCONNECT_ANTICHEAT);
        EXPECT_TRUE(WaitForCount(Server, Failures[i].szLine, uiBefore + 1));
    }
}

TEST(RefusalEndToEnd, AClientThatNeverAnswersTheFileCheckNoLongerKeepsItsSlotAndName)
{
    // A one-second answer limit and two slots: Bob takes one, and Silent takes the last.
    CTestServer Server("<filechecktimeout>1</filechecktimeout>\n<maxplayers>2</maxplayers>\n");
    ASSERT_TRUE(Server.Started()) << Server.Output();
    CGameClient Bob;
    ASSERT_TRUE(Bob.Join(Server.Port(), Fields("Bob", "")));

    // Admitted, asked for its digests, and silent from then on while its connection stays alive.
    CGameClient Silent;
    ASSERT_TRUE(Silent.Admit(Server.Port(), Fields("Silent", "")));
    EXPECT_EQ(Silent.m_iIndex, 1);
    // Silent never answers the check, and the server refuses it once the limit passes, even though
    // its connection stays open.
    EXPECT_EQ(Silent.WaitForRefusal(), DISCONNECT_ANTICHEAT);
    EXPECT_TRUE(Server.WaitFor("CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - timed out after 1 s]"))
        << Server.Output();

    CGameClient Again;
    // Reusing both the name and index 1 shows that the timeout released the slot and the name
    // together.
    ASSERT_TRUE(Again.Admit(Server.Port(), Fields("Silent", ""))) << "the name and the last free slot are back";
    EXPECT_EQ(Again.m_iIndex, 1);

    // Bob answered in time: his limit has long passed, and he is still served.
    ASSERT_TRUE(Bob.Chat("still here"));
    std::string strText;
    uint32_t uiValue;
    ASSERT_TRUE(Bob.WaitForChat(strText, uiValue));
    EXPECT_EQ(strText, "Bob: still here");
    // A single timeout line shows that Bob's passed limit was not held against him.
    EXPECT_EQ(CountOf(Server.Output(), "timed out after"), 1u) << Server.Output();
}
