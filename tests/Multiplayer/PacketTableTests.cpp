// The packet table on its own: registration, look-up by stage and id, and the
// one report of a body that does not read.
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/MemoryStream.h"
#include "Multiplayer/PacketTable.h"
#include "Network/BadPacketReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Lumen3D;

namespace
{

/// Remembers what reached it; its body is one byte, which it keeps.
struct tRecorder
{
    // Stores the peer and client, counts the call, then reads one byte; the read result tells the
    // table whether the body was whole.
    bool Handle(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader)
    {
        m_pPeer = pPeer;
        m_pClient = pClient;
        ++m_uiCalls;
        return Reader.ReadUInt8(m_ucByte);
    }

    tPeerHandle m_pPeer = nullptr;
    CNetMachine* m_pClient = nullptr;
    size_t m_uiCalls = 0;
    uint8_t m_ucByte = 0;
};

// These handles are only compared, never used as peers.
tPeerHandle FakePeer(uintptr_t uiValue)
{
    return reinterpret_cast<tPeerHandle>(uiValue);
}

} // namespace

TEST(PacketTable, AHandlerIsFoundOnlyAtItsStageAndId)
{
    CPacketTable Table;
    tRecorder Recorder;
    ASSERT_TRUE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_ADMITTED, 7, "seven", &Recorder)));
    const CPacketTable::tHandler* pHandler = Table.Find(CLIENT_STAGE_ADMITTED, 7);
    ASSERT_NE(pHandler, nullptr);
    EXPECT_STREQ(pHandler->m_szName, "seven");
    EXPECT_EQ(Table.Find(CLIENT_STAGE_CONNECTED, 7), nullptr);
    EXPECT_EQ(Table.Find(CLIENT_STAGE_VERIFIED, 7), nullptr);
    EXPECT_EQ(Table.Find(CLIENT_STAGE_ADMITTED, 8), nullptr);
    // An id at MAX_PACKET_ID or above is out of range and finds nothing, as does the stage count
    // itself.
    EXPECT_EQ(Table.Find(CLIENT_STAGE_ADMITTED, 7 + CPacketTable::MAX_PACKET_ID), nullptr);
    EXPECT_EQ(Table.Find(CLIENT_STAGE_COUNT, 7), nullptr);
}

TEST(PacketTable, RegistrationRefusesTakenIdsAndIdsOutOfRange)
{
    CPacketTable Table;
    tRecorder First, Second;
    ASSERT_TRUE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_VERIFIED, 6, "first", &First)));
    EXPECT_FALSE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_VERIFIED, 6, "second", &Second)));
    // A refused duplicate leaves the first registration in place.
    EXPECT_STREQ(Table.Find(CLIENT_STAGE_VERIFIED, 6)->m_szName, "first") << "the first registration stays";
    EXPECT_TRUE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_CONNECTED, 6, "second", &Second)))
        << "another stage may handle the same id";
    // MAX_PACKET_ID - 1 is the last id accepted; MAX_PACKET_ID and the stage count are refused.
    EXPECT_TRUE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_VERIFIED, CPacketTable::MAX_PACKET_ID - 1, "last",
                                                    &Second)));
    EXPECT_FALSE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_VERIFIED, CPacketTable::MAX_PACKET_ID, "beyond",
                                                     &Second)));
    EXPECT_FALSE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_COUNT, 1, "no stage", &Second)));
}

TEST(PacketTable, DispatchHandsOverTheBodyAndReportsOnlyBodiesThatDoNotRead)
{
    CPacketTable Table;
    tRecorder Recorder;
    ASSERT_TRUE((Table.Register<&tRecorder::Handle>(CLIENT_STAGE_VERIFIED, 6, "byte", &Recorder)));
    // This client pointer is only passed through and compared, never dereferenced.
    auto* pClient = reinterpret_cast<CNetMachine*>(uintptr_t(0x40));

    const uint8_t aucBody[] = {42};
    CMemoryStream Body(aucBody, sizeof(aucBody));
    // The report is global, so the test compares totals against this starting value rather than
    // against zero.
    uint64_t uiBefore = g_BadPacketReport.GetTotal();
    EXPECT_TRUE(Table.Dispatch(CLIENT_STAGE_VERIFIED, 6, FakePeer(0x10), pClient, &Body));
    EXPECT_EQ(Recorder.m_uiCalls, 1u);
    EXPECT_EQ(Recorder.m_pPeer, FakePeer(0x10));
    EXPECT_EQ(Recorder.m_pClient, pClient);
    EXPECT_EQ(Recorder.m_ucByte, 42);
    EXPECT_EQ(g_BadPacketReport.GetTotal(), uiBefore);

    CMemoryStream Empty(aucBody, 0);
    // An empty body still reaches the handler and Dispatch still returns true, but the failed read
    // is counted once in the report.
    EXPECT_TRUE(Table.Dispatch(CLIENT_STAGE_VERIFIED, 6, FakePeer(0x10), pClient, &Empty));
    EXPECT_EQ(Recorder.m_uiCalls, 2u);
    EXPECT_EQ(g_BadPacketReport.GetTotal(), uiBefore + 1) << "the empty body was reported";

    // Dispatch returns false when no handler exists for the stage and id; nothing is called or
    // reported.
    EXPECT_FALSE(Table.Dispatch(CLIENT_STAGE_ADMITTED, 6, FakePeer(0x10), pClient, &Empty));
    EXPECT_FALSE(Table.Dispatch(CLIENT_STAGE_VERIFIED, 5, FakePeer(0x10), pClient, &Empty));
    EXPECT_FALSE(Table.Dispatch(CLIENT_STAGE_VERIFIED, UINT32_MAX, FakePeer(0x10), pClient, &Empty));
    EXPECT_EQ(Recorder.m_uiCalls, 2u) << "ids without a handler at the stage reach nothing";
    EXPECT_EQ(g_BadPacketReport.GetTotal(), uiBefore + 1) << "and are dropped silently";
}
