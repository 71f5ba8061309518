// A client record: its encoding, its data rule, and the packets it sends,
// received by a real client through the ENet server on loopback.
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Multiplayer/Manager.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/PacketIds.h"
#include "Network/ENetTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

std::vector<uint8_t> Bytes(const CUnlimitedStream& Stream)
{
    // Copies the stream's bytes into a vector so gtest can compare them with an expected byte list
    // and print them.
    return std::vector<uint8_t>(Stream.GetData(), Stream.GetData() + Stream.GetSize());
}

Strong<CNetMachine> MakeMachine(CManager* pManager)
{
    // Adopt takes over the reference made by new, so the returned Strong is the machine's only
    // holder until a slot or another holder takes one.
    return Strong<CNetMachine>::Adopt(new CNetMachine(pManager));
}

} // namespace

TEST(NetMachineRecord, ConsoleRecordWithoutData)
{
    CManager Manager(nullptr, true);
    Strong<CNetMachine> pConsole = MakeMachine(&Manager);
    pConsole->m_bConsole = true;
    pConsole->m_bAdministrator = true;
    pConsole->m_iGame = 0x103; // only the low byte travels
    pConsole->m_strName = "Console";
    CUnlimitedStream Stream;
    ASSERT_TRUE(pConsole->Write(&Stream));
    // Byte 0 holds the flags: console and administrator together give 0x03, while the plain
    // machine in the next test has 0x00. Byte 1 is the game id's low byte. The name is written as
    // a one-byte length 7 followed by its characters. The final 0, 0 is a 16-bit entry count of
    // zero.
    std::vector<uint8_t> Expected = {0x03, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 7, 'C', 'o', 'n', 's', 'o', 'l', 'e', 0, 0};
    EXPECT_EQ(Bytes(Stream), Expected);
}

TEST(NetMachineRecord, DataEntriesFollowAsKeyTagAndBody)
{
    CManager Manager(nullptr, true);
    Strong<CNetMachine> pMachine = MakeMachine(&Manager);
    pMachine->m_iGame = 3;
    pMachine->m_strName = "Ann";
    CArgumentInteger Value(5);
    ASSERT_TRUE(pMachine->SetData("x", &Value, false));
    CUnlimitedStream Stream;
    ASSERT_TRUE(pMachine->Write(&Stream));
    // The count 0x01, 0x00 is a little-endian 1. The single entry is the key's length and
    // characters, the value's type tag, and then the integer 5 as four little-endian bytes.
    std::vector<uint8_t> Expected = {0x00, 0x03, 0xFF, 0xFF, 0xFF,
                                     0xFF, 3,    'A',  'n',  'n', // identity
                                     0x01, 0x00, 1,    'x',  ARGUMENT_INTEGER,
                                     5,    0,    0,    0}; // one entry
    EXPECT_EQ(Bytes(Stream), Expected);
}

TEST(NetMachineRecord, AValueWithoutEncodingFailsTheRecord)
{
    CManager Manager(nullptr, true);
    Strong<CNetMachine> pMachine = MakeMachine(&Manager);
    Strong<CNetMachine> pOther = MakeMachine(&Manager);
    CArgumentObject Value(pOther.Get());
    // SetData only stores the value; the failure shows up when Write tries to encode it.
    ASSERT_TRUE(pMachine->SetData("who", &Value, false)) << "an object value can be kept";
    CUnlimitedStream Stream;
    EXPECT_FALSE(pMachine->Write(&Stream)) << "but it cannot be described to clients";
    // Empties the table while both machines still exist, so the stored object value is dropped
    // first.
    pMachine->ClearData();
}

TEST(NetMachineRecord, ANewRecordsAddressIsIPv4ZeroNotAnAddressOfNoFamily)
{
    CManager Manager(nullptr, true);
    Strong<CNetMachine> pConsole = MakeMachine(&Manager);
    EXPECT_EQ(pConsole->m_Address.GetFamily(), IPADDRESS_FAMILY_IPV4);
    EXPECT_EQ(pConsole->m_Address.GetPort(), 0);
    // Seeded with text so the test can tell that ToString actually overwrote the buffer.
    char szAddress[128] = "untouched";
    ASSERT_TRUE(pConsole->m_Address.ToString(szAddress, sizeof(szAddress)));
    EXPECT_STREQ(szAddress, "0.0.0.0");
}

TEST(NetMachineData, NullAndNilRemoveAKeyAndStoredValuesAreCopies)
{
    CManager Manager(nullptr, true);
    Strong<CNetMachine> pMachine = MakeMachine(&Manager);
    CArgumentString Text("hello");
    ASSERT_TRUE(pMachine->SetData("a", &Text, false));
    // The stored value keeps "hello" after the original changes, showing SetData stored a copy.
    Text.SetString("changed", 7);
    ASSERT_NE(pMachine->GetData("a"), nullptr);
    EXPECT_STREQ(static_cast<CArgumentString*>(pMachine->GetData("a"))->GetString(), "hello");

    Strong<CArgument> pNil = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_NIL));
    // Storing nil under a key that exists removes the key instead of storing a value.
    ASSERT_TRUE(pMachine->SetData("a", pNil.Get(), false));
    EXPECT_EQ(pMachine->GetData("a"), nullptr);
    ASSERT_TRUE(pMachine->SetData("b", &Text, false));
    // A null value pointer removes a key just as nil does; after this no keys remain.
    ASSERT_TRUE(pMachine->SetData("b", nullptr, false));
    EXPECT_EQ(pMachine->GetDataTable().GetCount(), 0u);

    Strong<CArgument> pUndefined = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_UNDEFINED));
    ASSERT_TRUE(pMachine->SetData("c", pUndefined.Get(), false));
    EXPECT_NE(pMachine->GetData("c"), nullptr) << "only tag 0 removes; undefined is a value";
}

/// A real ENet server with one connected client whose peer backs a machine in slot 3.
class NetMachinePackets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 is passed here, and clients later connect to whatever GetPort reports.
        m_pServer = std::make_unique<CENetServer>(&m_Handler);
        ASSERT_TRUE(m_pServer->Initialise(0, "127.0.0.1", false));
        // The manager gets the server and the slot table before any machine exists, because
        // machine sends go through the manager's network server.
        m_Manager.SetNetServer(m_pServer.get());
        m_Manager.SetMachines(&m_Machines);
        m_pMachine = ConnectMachine(m_Client, 3);
        ASSERT_TRUE(m_pMachine);
    }

    // Drops the references the slots hold, so the machines are released before the server and
    // clients are destroyed.
    void TearDown() override { m_Machines.ReleaseAll(); }

    Strong<CNetMachine> ConnectMachine(CNetClient& Client, int32_t iIndex)
    {
        if (!Client.StartConnect("127.0.0.1", m_pServer->GetPort()))
            return nullptr;
        // Waiting for one more connection at the handler, not just for the client side, ensures
        // that back() is this client's peer and not an earlier one.
        size_t uiExpected = m_Handler.m_Connected.size() + 1;
        if (!PumpUntil(*m_pServer, {&Client},
                       [&] { return Client.IsConnected() && m_Handler.m_Connected.size() == uiExpected; }))
            return nullptr;
        // The machine is bound to the server-side peer and put into the slot, so sends to it reach
        // the given client.
        Strong<CNetMachine> pMachine = MakeMachine(&m_Manager);
        pMachine->m_pPeer = m_Handler.m_Connected.back();
        pMachine->m_iIndex = iIndex;
        m_Machines.Set(iIndex, pMachine.Get());
        return pMachine;
    }

    /// Waits for the next packet at the client; its id and body.
    bool Receive(CNetClient& Client, tReceivedPacket& Packet)
    {
        if (!PumpUntil(*m_pServer, {&Client}, [&] { return Client.GetQueuedCount() > 0; }))
            return false;
        return Client.TakePacket(Packet);
    }

    /// Gives anything in flight time to land, then says whether the client got nothing.
    bool ReceivedNothing(CNetClient& Client)
    {
        // Pumps both ends for a fixed span before checking the queue, because a stray packet may
        // still be in transit.
        PumpFor(*m_pServer, {&Client}, 200);
        return Client.GetQueuedCount() == 0;
    }

    // Declared before the server, which is built with a pointer to it, so the handler outlives the
    // server.
    CRecordingHandler m_Handler;
    std::unique_ptr<CENetServer> m_pServer;
    CManager m_Manager{nullptr, true};
    CNetMachines m_Machines;
    CNetClient m_Client;
    Strong<CNetMachine> m_pMachine;
};

TEST_F(NetMachinePackets, DataChangesReachEveryoneAsPackets24And25)
{
    CArgumentInteger Value(7);
    ASSERT_TRUE(m_pMachine->SetData("k", &Value, true));
    tReceivedPacket Packet;
    ASSERT_TRUE(Receive(m_Client, Packet));
    EXPECT_EQ(Packet.m_uiId, PACKET_CLIENT_DATA);
    // After the first six bytes, whose 3,0,0,0 matches slot index 3 in little-endian order, comes
    // the same entry layout as in the record: count 1, key "k", integer tag, then 7.
    EXPECT_EQ(Packet.m_Body, (std::vector<uint8_t>{1, 0, 3, 0, 0, 0, 1, 0, 1, 'k', ARGUMENT_INTEGER, 7, 0, 0, 0}));

    m_pMachine->RemoveData("k");
    ASSERT_TRUE(Receive(m_Client, Packet));
    EXPECT_EQ(Packet.m_uiId, PACKET_CLIENT_DATA);
    // A removal is sent as an entry with the nil tag and no value bytes.
    EXPECT_EQ(Packet.m_Body, (std::vector<uint8_t>{1, 0, 3, 0, 0, 0, 1, 0, 1, 'k', ARGUMENT_NIL}));

    // The key is already gone, so this second removal has nothing to report.
    m_pMachine->RemoveData("k");
    ASSERT_TRUE(m_pMachine->SetData("quiet", &Value, false));
    EXPECT_TRUE(ReceivedNothing(m_Client)) << "removing an absent key and unreplicated data send nothing";

    m_pMachine->ClearData();
    ASSERT_TRUE(Receive(m_Client, Packet));
    EXPECT_EQ(Packet.m_uiId, PACKET_CLIENT_DATA_CLEARED);
    // A clear sends only the six-byte prefix, with no entries.
    EXPECT_EQ(Packet.m_Body, (std::vector<uint8_t>{1, 0, 3, 0, 0, 0}));
}

TEST_F(NetMachinePackets, FlagsAndPlayerPackets)
{
    m_pMachine->m_bAdministrator = true;
    // SendUpdate sends the flag byte, here only the administrator bit.
    m_pMachine->SendUpdate();
    tReceivedPacket Packet;
    ASSERT_TRUE(Receive(m_Client, Packet));
    EXPECT_EQ(Packet.m_uiId, PACKET_CLIENT_FLAGS);
    EXPECT_EQ(Packet.m_Body, (std::vector<uint8_t>{1, 0, 3, 0, 0, 0, NETMACHINE_FLAG_ADMINISTRATOR}));

    m_pMachine->SendPlayer();
    EXPECT_TRUE(ReceivedNothing(m_Client)) << "a client that has not joined is not told about its player";
    m_pMachine->m_bJoined = true;
    m_pMachine->SendPlayer();
    ASSERT_TRUE(Receive(m_Client, Packet));
    EXPECT_EQ(Packet.m_uiId, PACKET_YOUR_PLAYER);
    EXPECT_EQ(Packet.m_Body, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(NetMachinePackets, SendingSkipsTheConsoleAndTheExcludedClient)
{
    CNetClient Second;
    // A second client in slot 0 is the one later excluded from the chat send.
    Strong<CNetMachine> pSecond = ConnectMachine(Second, 0);
    ASSERT_TRUE(pSecond);
    Strong<CNetMachine> pConsole = MakeMachine(&m_Manager);
    pConsole->m_bConsole = true;
    // Shares the first client's peer, so a send to the console that wrongly went out would reach
    // m_Client as a second chat packet.
    pConsole->m_pPeer = m_pMachine->m_pPeer; // even with a peer, the console is never sent to
    m_Machines.Set(CNetMachines::CONSOLE_INDEX, pConsole.Get());

    Packet Chat(PACKET_CHAT);
    EXPECT_FALSE(pConsole->SendPacket(Chat, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0));
    // Goes to every slot except pSecond; the console's slot is skipped even though it has a peer.
    m_Manager.SendPacketExcluding(Chat, pSecond.Get());

    tReceivedPacket Packet;
    ASSERT_TRUE(Receive(m_Client, Packet));
    EXPECT_EQ(Packet.m_uiId, PACKET_CHAT);
    // Exactly one chat arrived at the first client, so the console's copy never went out.
    EXPECT_TRUE(ReceivedNothing(m_Client)) << "the console's copy never went out";
    EXPECT_TRUE(ReceivedNothing(Second));

    // A machine whose manager has no network server cannot send, even with a live peer.
    CManager Detached(nullptr, true);
    Strong<CNetMachine> pLoose = MakeMachine(&Detached);
    pLoose->m_pPeer = m_pMachine->m_pPeer;
    EXPECT_FALSE(pLoose->SendPacket(Chat, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, 0))
        << "no network server, no send";
}
