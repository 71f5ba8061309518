// Text reading and writing: byte-order marks, conversion to UTF-8, lines and characters.
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/TextReader.h"
#include "Engine/Streams/TextWriter.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Lumen3D;

namespace
{
// Copies the bytes into a growable stream and rewinds it to 0, so a reader starts at the first
// byte. The write is skipped for an empty vector, whose data pointer may be null.
Strong<Stream> StreamOf(const std::vector<uint8_t>& bytes)
{
    auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    if (!bytes.empty())
        pStream->Write(bytes.data(), bytes.size());
    pStream->Seek(0, SEEK_ORIGIN_SET);
    return Strong<Stream>(pStream.Get());
}

std::string ReadAllText(const std::vector<uint8_t>& bytes)
{
    // The reader is built on a temporary handle and reads everything in one statement.
    CTextReader reader(StreamOf(bytes).Get());
    return reader.ReadAll();
}
} // namespace

TEST(TextReader, ByteOrderMarks)
{
    struct Case
    {
        const char* m_szName;
        std::vector<uint8_t> m_Bytes;
        eTextEncoding m_eEncoding;
        bool m_bBigEndian;
        std::string m_strText;
    };
    const Case cases[] = {
        {"utf8 mark", {0xEF, 0xBB, 0xBF, 'h', 'i'}, TEXT_ENCODING_UTF8, false, "hi"},
        {"no mark", {'h', 'i'}, TEXT_ENCODING_UTF8, false, "hi"},
        {"utf16le", {0xFF, 0xFE, 'h', 0, 'i', 0}, TEXT_ENCODING_UTF16, false, "hi"},
        {"utf16be", {0xFE, 0xFF, 0, 'h', 0, 'i'}, TEXT_ENCODING_UTF16, true, "hi"},
        {"utf32be", {0, 0, 0xFE, 0xFF, 0, 0, 0, 'h'}, TEXT_ENCODING_UTF32, true, "h"},
        // Checked in table order, so the UTF-32 little-endian mark reads as UTF-16 little-endian.
        {"ff fe 00 00", {0xFF, 0xFE, 0, 0, 'h', 0}, TEXT_ENCODING_UTF16, false, std::string("\0h", 2)},
        {"short", {'a'}, TEXT_ENCODING_UTF8, false, "a"},
        {"empty", {}, TEXT_ENCODING_UTF8, false, ""},
    };
    // For each case: find the encoding from the mark, load, then read everything back as UTF-8.
    for (const Case& c : cases)
    {
        CTextReader reader(StreamOf(c.m_Bytes).Get());
        // DetermineEncoding must succeed even for the one-byte and empty inputs, which fall back
        // to UTF-8 with no mark.
        ASSERT_TRUE(reader.DetermineEncoding()) << c.m_szName;
        EXPECT_EQ(reader.GetEncoding(), c.m_eEncoding) << c.m_szName;
        EXPECT_EQ(reader.IsBigEndian(), c.m_bBigEndian) << c.m_szName;
        reader.Load();
        EXPECT_EQ(reader.ReadAll(), c.m_strText) << c.m_szName;
    }
}

TEST(TextReader, WideTextBecomesRealUTF8)
{
    // "é€😀" in UTF-16LE with a surrogate pair, and an odd trailing byte that is ignored.
    std::vector<uint8_t> utf16 = {0xFF, 0xFE, 0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0x41};
    // The expected value is the UTF-8 form of the three characters. The lone trailing byte
    // completes no 16-bit unit, so it adds nothing.
    EXPECT_EQ(ReadAllText(utf16), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::vector<uint8_t> utf32 = {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x01, 0xF6, 0x00};
    // A big-endian UTF-32 mark followed by one 4-byte unit yields one 4-byte UTF-8 sequence.
    EXPECT_EQ(ReadAllText(utf32), "\xF0\x9F\x98\x80");
}

TEST(TextReader, LinesEndAtLineFeedsAndDropCarriageReturns)
{
    // Input "a", CR, LF, LF, "b": three lines, the last with no line feed at its end.
    CTextReader reader(StreamOf({'a', '\r', '\n', '\n', 'b'}).Get());
    char szBuffer[16];
    // Preset to 99 so the check shows ReadLine really sets the length.
    size_t uiLength = 99;
    ASSERT_TRUE(reader.ReadLine(szBuffer, sizeof(szBuffer), uiLength));
    EXPECT_STREQ(szBuffer, "a");
    // The carriage return is dropped, so "a" has length 1.
    EXPECT_EQ(uiLength, 1u);
    ASSERT_TRUE(reader.ReadLine(szBuffer, sizeof(szBuffer), uiLength));
    EXPECT_EQ(uiLength, 0u);
    ASSERT_TRUE(reader.ReadLine(szBuffer, sizeof(szBuffer), uiLength));
    EXPECT_STREQ(szBuffer, "b");
    // Once the last line has been read, ReadLine returns false.
    EXPECT_FALSE(reader.ReadLine(szBuffer, sizeof(szBuffer), uiLength));
}

TEST(TextReader, ALineLongerThanTheBufferFailsWithoutOverflow)
{
    std::vector<uint8_t> bytes(200, 'x');
    bytes.push_back('\n');
    CTextReader reader(StreamOf(bytes).Get());
    char szBuffer[17];
    // The array is one byte larger than the size passed in. Its last byte is filled with 0x55 as a
    // sentinel, and it must still hold 0x55 afterwards.
    memset(szBuffer, 0x55, sizeof(szBuffer));
    size_t uiLength = 0;
    // 200 characters cannot fit 16 bytes, so the call fails instead of truncating the line.
    EXPECT_FALSE(reader.ReadLine(szBuffer, 16, uiLength));
    EXPECT_EQ(static_cast<uint8_t>(szBuffer[16]), 0x55);
}

TEST(TextReader, Characters)
{
    // A, é, a stray continuation byte, €, then a sequence cut by a plain byte.
    CTextReader reader(StreamOf({'A', 0xC3, 0xA9, 0x80, 0xE2, 0x82, 0xAC, 0xE2, 'z'}).Get());
    std::vector<uint32_t> seen;
    uint32_t uiCharacter = 0;
    // Collects characters until ReadCharacter reports it has none left.
    while (reader.ReadCharacter(uiCharacter))
        seen.push_back(uiCharacter);
    EXPECT_EQ(seen, (std::vector<uint32_t>{'A', 0xE9, REPLACEMENT_CHARACTER, 0x20AC}));
}

// A stray byte at the start of commandline.txt was handed out as the caller's
// uninitialised variable; every byte that is no character reads as U+FFFD.
TEST(TextReader, BytesThatAreNoCharacterReadAsTheReplacementCharacter)
{
    const struct
    {
        const char* szWhat;
        std::vector<uint8_t> Bytes;
    } Cases[] = {
        {"stray continuation byte 0x80", {0x80}},
        {"stray continuation byte 0xBF", {0xBF}},
        {"byte 0xF8", {0xF8}},
        {"byte 0xFF", {0xFF}},
        {"overlong zero", {0xC0, 0x80}},
        {"overlong slash", {0xE0, 0x80, 0xAF}},
        {"surrogate", {0xED, 0xA0, 0x80}},
        {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}},
    };
    for (const auto& Case : Cases)
    {
        // Names the case in every failure message from this iteration.
        SCOPED_TRACE(Case.szWhat);
        std::vector<uint8_t> Bytes = Case.Bytes;
        // A plain 'x' follows each bad sequence, so the test can check that the reader takes only
        // the bad bytes.
        Bytes.push_back('x');
        CTextReader reader(StreamOf(Bytes).Get());
        // A sentinel that no valid or replacement result can equal, so an output left unset fails.
        uint32_t uiCharacter = 0x12345678;
        ASSERT_TRUE(reader.ReadCharacter(uiCharacter));
        EXPECT_EQ(uiCharacter, REPLACEMENT_CHARACTER);
        ASSERT_TRUE(reader.ReadCharacter(uiCharacter));
        EXPECT_EQ(uiCharacter, static_cast<uint32_t>('x')) << "the next character follows untouched";
    }
}

TEST(TextWriter, MarksOnlyANewEmptyStream)
{
    auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    CTextWriter writer(pStream.Get());
    // The writer adds the UTF-8 mark before the first text because the stream starts new and
    // empty. Print formats like printf, so "%d" with 7 writes "7".
    ASSERT_TRUE(writer.Write("ab"));
    ASSERT_TRUE(writer.Print("%d", 7));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pStream->GetData()), pStream->GetSize()), "\xEF\xBB\xBF"
                                                                                            "ab7");

    auto pUsed = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // One byte already in the stream means it is not new, so the second writer adds no mark.
    pUsed->Write("x", 1);
    CTextWriter second(pUsed.Get());
    second.Write("y");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pUsed->GetData()), pUsed->GetSize()), "xy");
}
