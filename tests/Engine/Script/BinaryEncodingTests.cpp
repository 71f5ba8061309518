// The binary encoding: 7-bit length prefixes, strings and fixed-width values.
#include "Engine/Math/Vector.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Lumen3D;

namespace
{
// This copies everything written to the stream, from its start to its size.
std::vector<uint8_t> Bytes(CUnlimitedStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

Strong<CUnlimitedStream> NewStream()
{
    return Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
}
} // namespace

TEST(BinaryWriter, LengthPrefixes)
{
    struct Case
    {
        uint32_t m_uiLength;
        std::vector<uint8_t> m_Expected;
    };
    // Each byte carries seven bits, low group first, with the top bit set while more follow. So
    // 16383 = 0x3FFF gives FF 7F, 16384 needs a third group, and 0xFFFFFFFF takes five groups
    // ending in 0x0F, the four bits that remain.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const Case& c : cases)
    {
        auto pStream = NewStream();
        CBinaryWriter writer(pStream.Get());
        ASSERT_TRUE(writer.WriteLength(c.m_uiLength));
        EXPECT_EQ(Bytes(*pStream), c.m_Expected) << c.m_uiLength;

        // The writer leaves the position at the end, so it is moved back before reading.
        pStream->Seek(0, SEEK_ORIGIN_SET);
        CBinaryReader reader(pStream.Get());
        uint32_t uiRead = 0;
        ASSERT_TRUE(reader.ReadLength(uiRead));
        EXPECT_EQ(uiRead, c.m_uiLength);
    }
}

TEST(BinaryReader, RejectsBrokenPrefixes)
{
    const std::vector<uint8_t> broken[] = {
        {},                             // nothing at all
        {0x80},                         // ends inside the prefix
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // a fifth group that announces a sixth
    };
    for (const auto& bytes : broken)
    {
        Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(bytes.data(), bytes.size()));
        CBinaryReader reader(pStream.Get());
        uint32_t uiLength;
        EXPECT_FALSE(reader.ReadLength(uiLength)) << bytes.size();
    }
}

TEST(BinaryWriter, EmptyAndNullStringsAreOneZeroByte)
{
    auto pStream = NewStream();
    CBinaryWriter writer(pStream.Get());
    writer.WriteString("", 0);
    // A null pointer writes only the zero length, whatever length is passed with it.
    writer.WriteString(nullptr, 5);
    EXPECT_EQ(Bytes(*pStream), (std::vector<uint8_t>{0, 0}));
    pStream->Seek(0, SEEK_ORIGIN_SET);
    CBinaryReader reader(pStream.Get());
    std::string str = "x";
    // Reading overwrites the "x" with the empty string.
    ASSERT_TRUE(reader.ReadString(str));
    EXPECT_EQ(str, "");
}

TEST(BinaryEncoding, StringsKeepEmbeddedZerosAndRoundTrip)
{
    auto pStream = NewStream();
    CBinaryWriter writer(pStream.Get());
    std::string original("a\0b", 3);
    writer.WriteString(original);
    writer.WriteInt32(-2);
    writer.WriteSingle(1.5f);
    writer.WriteBoolean(true);
    // The bytes are: length 3 and the three bytes, -2 as FE FF FF FF, 1.5 as 00 00 C0 3F, and then
    // the boolean 01.
    EXPECT_EQ(Bytes(*pStream),
              (std::vector<uint8_t>{3, 'a', 0, 'b', 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 1}));

    pStream->Seek(0, SEEK_ORIGIN_SET);
    CBinaryReader reader(pStream.Get());
    std::string str;
    int32_t i;
    float f;
    bool b;
    ASSERT_TRUE(reader.ReadString(str));
    ASSERT_TRUE(reader.ReadInt32(i));
    ASSERT_TRUE(reader.ReadSingle(f));
    ASSERT_TRUE(reader.ReadBoolean(b));
    EXPECT_EQ(str, original);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(b);
    uint8_t extra;
    // Every byte has been consumed, so one more read fails.
    EXPECT_FALSE(reader.ReadUInt8(extra));
}

TEST(BinaryReader, StringLongerThanTheStreamFailsWithoutAllocatingTheClaim)
{
    // A prefix claiming 4 GiB over a handful of bytes must fail cheaply.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 'b'};
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(bytes, sizeof(bytes)));
    CBinaryReader reader(pStream.Get());
    std::string str;
    EXPECT_FALSE(reader.ReadString(str));
    // The failed read must not have reserved anything near the 0xFFFFFFFF the prefix claims.
    EXPECT_LT(str.capacity(), 1u << 20);
    // The failed read leaves the stream at its end, with all 7 bytes consumed.
    EXPECT_EQ(pStream->Tell(), sizeof(bytes));

    pStream->Seek(0, SEEK_ORIGIN_SET);
    EXPECT_FALSE(reader.ReadString(str, 100)); // refused by the caller's limit before reading
    // Only the five prefix bytes were consumed before the limit refused the string.
    EXPECT_EQ(pStream->Tell(), 5u);
}

TEST(BinaryReader, AnyNonZeroByteIsTrue)
{
    const uint8_t bytes[] = {0x02};
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(bytes, sizeof(bytes)));
    CBinaryReader reader(pStream.Get());
    bool b = false;
    ASSERT_TRUE(reader.ReadBoolean(b));
    EXPECT_TRUE(b);
}

namespace
{
// Feeds one read every input shorter than it needs and checks that the caller's value survives each failure.
template <typename T>
void ExpectShortInputKeepsTheValue(const char* szRead, bool (CBinaryReader::*pfnRead)(T&),
                                   const std::vector<uint8_t>& Whole, const T& Default)
{
    // Every length from zero up to one byte short of Whole is tried, so each read fails part way
    // as well as at once.
    for (size_t uiHave = 0; uiHave < Whole.size(); ++uiHave)
    {
        SCOPED_TRACE(std::string(szRead) + " given " + std::to_string(uiHave) + " of " + std::to_string(Whole.size()) +
                     " bytes");
        // The stream covers only the first uiHave bytes of Whole.
        Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Whole.data(), uiHave));
        CBinaryReader reader(pStream.Get());
        T value = Default;
        EXPECT_FALSE((reader.*pfnRead)(value));
        EXPECT_TRUE(value == Default);
    }
}
} // namespace

// A leave request whose reason was cut to 1..3 bytes disconnected with a reason made of
// those bytes: a failed read must leave the default the handler put there.
TEST(BinaryReader, AReadThatFailsPartWayLeavesTheCallersValueAsItWas)
{
    // 0xAA is a byte whose bits are neither all clear nor all set.
    const std::vector<uint8_t> Bytes8(8, 0xAA);
    ExpectShortInputKeepsTheValue<uint8_t>("ReadUInt8", &CBinaryReader::ReadUInt8, {0xAA}, 7);
    ExpectShortInputKeepsTheValue<int8_t>("ReadInt8", &CBinaryReader::ReadInt8, {0xAA}, -7);
    ExpectShortInputKeepsTheValue<uint16_t>("ReadUInt16", &CBinaryReader::ReadUInt16, {0xAA, 0xAA}, 7);
    ExpectShortInputKeepsTheValue<int16_t>("ReadInt16", &CBinaryReader::ReadInt16, {0xAA, 0xAA}, -7);
    ExpectShortInputKeepsTheValue<uint32_t>("ReadUInt32", &CBinaryReader::ReadUInt32, {0xAA, 0xAA, 0xAA, 0xAA}, 7);
    ExpectShortInputKeepsTheValue<int32_t>("ReadInt32", &CBinaryReader::ReadInt32, {0xAA, 0xAA, 0xAA, 0xAA}, -7);
    ExpectShortInputKeepsTheValue<uint64_t>("ReadUInt64", &CBinaryReader::ReadUInt64, Bytes8, 7);
    ExpectShortInputKeepsTheValue<int64_t>("ReadInt64", &CBinaryReader::ReadInt64, Bytes8, -7);
    ExpectShortInputKeepsTheValue<float>("ReadSingle", &CBinaryReader::ReadSingle, {0xAA, 0xAA, 0xAA, 0xAA}, 1.5f);
    ExpectShortInputKeepsTheValue<double>("ReadDouble", &CBinaryReader::ReadDouble, Bytes8, 1.5);
    ExpectShortInputKeepsTheValue<bool>("ReadBoolean", &CBinaryReader::ReadBoolean, {0x01}, false);
    // Only the last byte ends the prefix. Every shorter input stops on a byte whose continuation
    // bit is set, so each of them fails.
    ExpectShortInputKeepsTheValue<uint32_t>("ReadLength", &CBinaryReader::ReadLength, {0xAA, 0xAA, 0xAA, 0x0A}, 7);
    // Plain values of any shape go through the same template as the named reads.
    ExpectShortInputKeepsTheValue<CVector3D>("Read<CVector3D>", &CBinaryReader::Read<CVector3D>,
                                             std::vector<uint8_t>(12, 0xAA), CVector3D{1, 2, 3});
}
