// Memory, growable and range streams: bounds, growth and seeking.
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/StreamRangeStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Lumen3D;

TEST(MemoryStream, WritesAreAllOrNothingAndNeverGrow)
{
    uint8_t buffer[10] = {};
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(buffer, 10, CMemoryStream::MODE_READWRITE));
    uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(pStream->Write(data, 10), 10u);
    EXPECT_EQ(pStream->Write(data, 1), 0u);
    EXPECT_EQ(pStream->Tell(), 10u);
    // Seeking past the end is allowed; only the read that follows comes back empty.
    EXPECT_TRUE(pStream->Seek(12, SEEK_ORIGIN_SET));
    uint8_t out[4];
    EXPECT_EQ(pStream->Read(out, 4), 0u);
    // Minus 3 from the end of 10 lands at 7, so a 4-byte read gets only the 3 bytes left, the
    // first being data[7], which is 8.
    EXPECT_TRUE(pStream->Seek(-3, SEEK_ORIGIN_END));
    EXPECT_EQ(pStream->Read(out, 4), 3u);
    EXPECT_EQ(out[0], 8);
    // An origin value outside the known ones is refused rather than treated as one of them.
    EXPECT_FALSE(pStream->Seek(0, 7));
}

TEST(MemoryStream, ModesAreEnforced)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    // Built over a const pointer with no mode given, the stream is read-only, so any write returns
    // 0.
    Strong<CMemoryStream> pReadOnly = Strong<CMemoryStream>::Adopt(new CMemoryStream(static_cast<const void*>(buffer), 4));
    EXPECT_EQ(pReadOnly->Write(buffer, 1), 0u);
    Strong<CMemoryStream> pWriteOnly = Strong<CMemoryStream>::Adopt(new CMemoryStream(buffer, 4, CMemoryStream::MODE_WRITE));
    uint8_t out;
    EXPECT_EQ(pWriteOnly->Read(&out, 1), 0u);
}

TEST(UnlimitedStream, GrowsPastTheInlineBufferKeepingItsContent)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    std::vector<uint8_t> data(5000);
    // A pattern that varies from byte to byte, so a growth step that drops, shifts or zeroes bytes
    // while copying fails the memcmp.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(pStream->Write(data.data(), data.size()), data.size());
    // After 5000 bytes the test expects a capacity of exactly 8192, not merely enough room.
    EXPECT_EQ(pStream->GetCapacity(), 8192u);
    EXPECT_EQ(pStream->GetLength(), 5000u);
    EXPECT_EQ(0, memcmp(pStream->GetData(), data.data(), data.size()));
}

TEST(UnlimitedStream, SeekingBeyondTheEndExtendsWithZeros)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    uint8_t data[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    pStream->Write(data, 10);
    // 100 past the end of 10 puts the position at 110, and the length follows the position.
    EXPECT_TRUE(pStream->Seek(100, SEEK_ORIGIN_END));
    EXPECT_EQ(pStream->Tell(), 110u);
    EXPECT_EQ(pStream->GetLength(), 110u);
    EXPECT_TRUE(pStream->Seek(10, SEEK_ORIGIN_SET));
    uint8_t gap[100];
    // The 100 bytes between the old end and the new one must read back as zeros.
    ASSERT_EQ(pStream->Read(gap, 100), 100u);
    for (uint8_t b : gap)
        EXPECT_EQ(b, 0);
    // Far beyond the inline buffer: storage must cover the new length before any read.
    EXPECT_TRUE(pStream->Seek(20000, SEEK_ORIGIN_SET));
    EXPECT_EQ(pStream->GetLength(), 20000u);
    // A negative absolute position is refused.
    EXPECT_FALSE(pStream->Seek(-1, SEEK_ORIGIN_SET));
}

TEST(StreamRangeStream, IsBoundedToItsWindow)
{
    Strong<CUnlimitedStream> pBase = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    for (uint8_t i = 0; i < 32; ++i)
        pBase->Write(&i, 1);
    // A window of 8 bytes starting at offset 4 of a base that holds the bytes 0 to 31.
    Strong<CStreamRangeStream> pRange = Strong<CStreamRangeStream>::Adopt(new CStreamRangeStream(pBase.Get(), 4, 8));
    uint8_t out[16];
    // The 16-byte read is cut to the window: 8 bytes, 4 through 11.
    EXPECT_EQ(pRange->Read(out, 16), 8u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[7], 11);
    EXPECT_EQ(pRange->Read(out, 1), 0u);
    EXPECT_TRUE(pRange->Seek(0, SEEK_ORIGIN_SET));
    uint8_t nine[9] = {};
    // Writes are all-or-nothing: 9 bytes do not fit the 8-byte window, so none are written, while
    // 8 fit exactly and the length stays 8.
    EXPECT_EQ(pRange->Write(nine, 9), 0u);
    EXPECT_EQ(pRange->Write(nine, 8), 8u);
    EXPECT_EQ(pRange->GetLength(), 8u);
}
