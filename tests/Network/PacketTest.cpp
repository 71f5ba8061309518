/*
 * Packets: the header as it goes on the wire, the header check on receipt,
 * and the deferred record count and record lengths of list bodies.
 */
#include "Network/Packet.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Lumen3D;

namespace
{

// Copies the whole buffer, header included, so a test can compare it with an expected byte list of
// the same length.
std::vector<uint8_t> Bytes(const Packet& Packet)
{
    return std::vector<uint8_t>(Packet.GetData(), Packet.GetData() + Packet.GetSize());
}

TEST(Packet, HeaderIsMagicThenIdLittleEndian)
{
    Packet Packet(0x01020304);
    CBinaryWriter(&Packet).WriteUInt8(0xAB);
    // Four magic bytes come first, then the id 0x01020304 lowest byte first (04 03 02 01), then
    // the single body byte, so GetSize counts nine bytes.
    std::vector<uint8_t> Expected = {0x02, 0x34, 0x52, 0x54, 0x04, 0x03, 0x02, 0x01, 0xAB};
    EXPECT_EQ(Bytes(Packet), Expected);
}

TEST(Packet, HeaderCheckOnReceipt)
{
    // One receipt: the input bytes, whether the header is accepted, and on acceptance the id read
    // and the position where the body starts.
    struct tCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_Data;
        bool m_bAccepted;
        uint32_t m_uiId;
        uint64_t m_uiBodyStart;
    };
    // Anything under eight bytes is refused, and so is any change to the magic, even its own bytes
    // in reverse order; "header and body" reads id 0x95 = 149 from the low byte and still puts the
    // body at 8.
    const tCase Cases[] = {
        {"empty", {}, false, 0, 0},
        {"three bytes of magic", {0x02, 0x34, 0x52}, false, 0, 0},
        {"magic and three id bytes", {0x02, 0x34, 0x52, 0x54, 7, 0, 0}, false, 0, 0},
        {"exactly the header", {0x02, 0x34, 0x52, 0x54, 7, 0, 0, 0}, true, 7, 8},
        {"header and body", {0x02, 0x34, 0x52, 0x54, 0x95, 0, 0, 0, 1, 2}, true, 149, 8},
        {"wrong magic", {0x02, 0x34, 0x52, 0x55, 7, 0, 0, 0}, false, 0, 0},
        {"magic byte-swapped", {0x54, 0x52, 0x34, 0x02, 7, 0, 0, 0}, false, 0, 0},
    };
    for (const tCase& Case : Cases)
    {
        // A fresh stream per case, so Tell counts from zero.
        CMemoryStream Stream(Case.m_Data.data(), Case.m_Data.size());
        uint32_t uiId = 0;
        EXPECT_EQ(ReadPacketHeader(&Stream, uiId), Case.m_bAccepted) << Case.m_szName;
        // On refusal only the return value is checked, not what was left in uiId or the stream.
        if (Case.m_bAccepted)
        {
            EXPECT_EQ(uiId, Case.m_uiId) << Case.m_szName;
            EXPECT_EQ(Stream.Tell(), Case.m_uiBodyStart) << Case.m_szName;
        }
    }
}

TEST(RecordListPacket, CountIsWrittenAfterTheRecords)
{
    CRecordListPacket Packet(12);
    CBinaryWriter Writer(&Packet);
    for (int32_t iId : {5, 6, 7})
    {
        Writer.WriteInt32(iId);
        // Each record is written first and counted after; the count itself goes into the two bytes
        // reserved in front of the records.
        ASSERT_TRUE(Packet.CountRecord());
    }
    // Finish succeeds here because at least one record was counted; 8 + 2 + 3 * 4 = 22 bytes
    // follow.
    ASSERT_TRUE(Packet.Finish());
    // Writing continues after the records, not over the count.
    EXPECT_EQ(Packet.Tell(), PACKET_HEADER_SIZE + 2 + 3 * 4);

    CMemoryStream Stream(Packet.GetData(), Packet.GetSize());
    CBinaryReader Reader(&Stream);
    uint32_t uiId;
    uint16_t usCount;
    int32_t aiIds[3];
    ASSERT_TRUE(ReadPacketHeader(&Stream, uiId));
    ASSERT_TRUE(Reader.ReadUInt16(usCount));
    for (int32_t& iId : aiIds)
        ASSERT_TRUE(Reader.ReadInt32(iId));
    EXPECT_EQ(uiId, 12u);
    EXPECT_EQ(usCount, 3);
    EXPECT_EQ(aiIds[0], 5);
    EXPECT_EQ(aiIds[2], 7);
}

TEST(RecordListPacket, EmptyListIsNotWorthSending)
{
    CRecordListPacket Packet(11);
    // No record was counted, so Finish returns false.
    EXPECT_FALSE(Packet.Finish());
}

TEST(RecordListPacket, CountStopsAtTheLargestUInt16)
{
    CRecordListPacket Packet(4);
    // Only the count is raised, with no bodies; once full, CountRecord refuses and the count stays
    // at MAX_RECORDS instead of wrapping.
    for (uint32_t i = 0; i < CRecordListPacket::MAX_RECORDS; ++i)
        ASSERT_TRUE(Packet.CountRecord());
    EXPECT_TRUE(Packet.IsFull());
    EXPECT_FALSE(Packet.CountRecord());
    EXPECT_EQ(Packet.GetRecordCount(), CRecordListPacket::MAX_RECORDS);
}

TEST(DeferredUInt16, RecordLengthCoversWhatFollowsTheField)
{
    Packet Packet(11);
    CBinaryWriter Writer(&Packet);
    CDeferredUInt16 Length;
    // Reserve takes two bytes at the current position, right after the header.
    ASSERT_TRUE(Length.Reserve(&Packet));
    Writer.WriteInt32(142);
    Writer.WriteInt32(9);
    Writer.WriteString("body");
    ASSERT_TRUE(Length.FillLength());
    Writer.WriteUInt8(0xEE);

    CMemoryStream Stream(Packet.GetData(), Packet.GetSize());
    CBinaryReader Reader(&Stream);
    uint32_t uiId;
    uint16_t usLength;
    ASSERT_TRUE(ReadPacketHeader(&Stream, uiId));
    ASSERT_TRUE(Reader.ReadUInt16(usLength));
    // Two int32 values and the string, which the expected 13 counts as five bytes.
    EXPECT_EQ(usLength, 4 + 4 + 5);
    // The byte written after FillLength lies outside the length: 8 + 2 + 13 + 1 = 24.
    EXPECT_EQ(Packet.GetSize(), PACKET_HEADER_SIZE + 2 + usLength + 1);
}

TEST(DeferredUInt16, LengthAboveTheFieldIsRefused)
{
    Packet Packet(11);
    CDeferredUInt16 Length;
    ASSERT_TRUE(Length.Reserve(&Packet));
    // 70000 is above 65535, the largest value two bytes hold, so FillLength must refuse.
    std::vector<uint8_t> Big(70000, 1);
    CBinaryWriter(&Packet).WriteBytes(Big.data(), Big.size());
    EXPECT_FALSE(Length.FillLength());
}

} // namespace
