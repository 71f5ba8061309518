// Reading the connect request and comparing client versions.
#include "Server/ConnectRequest.h"

#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <string>

using namespace Lumen3D;

namespace
{

/// A body written field by field; Cut keeps only the first bytes.
struct tBody
{
    // Bytes pile up here in the order the builder calls are made. Read only views them, so one
    // body can be read many times with different cuts.
    CUnlimitedStream Stream;

    // Each builder method writes through a fresh writer on the same stream and returns the body,
    // so chained calls lay fields down left to right in wire order.
    tBody& U32(uint32_t v)
    {
        CBinaryWriter(&Stream).WriteUInt32(v);
        return *this;
    }
    tBody& U16(uint16_t v)
    {
        CBinaryWriter(&Stream).WriteUInt16(v);
        return *this;
    }
    tBody& U8(uint8_t v)
    {
        CBinaryWriter(&Stream).WriteUInt8(v);
        return *this;
    }
    tBody& Str(const std::string& str)
    {
        CBinaryWriter(&Stream).WriteString(str);
        return *this;
    }
    tBody& Raw(const std::string& str)
    {
        CBinaryWriter(&Stream).WriteBytes(str.data(), str.size());
        return *this;
    }
    // Writes protocol 29, then the version parts 1, 2, 3, 4: five 32-bit fields, the 20 bytes the
    // cut table below counts as the head.
    tBody& Head() { return U32(29).U32(1).U32(2).U32(3).U32(4); }

    // The default cut keeps the whole body, and a larger cut is clamped to the stream size. The
    // request starts default-constructed, so any field the reader stops before keeps its default,
    // which is what the tests check.
    tConnectRequest Read(size_t uiCut = SIZE_MAX)
    {
        size_t uiSize = std::min(uiCut, Stream.GetSize());
        CMemoryStream View(Stream.GetData(), uiSize);
        tConnectRequest Request;
        ReadConnectRequest(&View, Request);
        return Request;
    }
};

} // namespace

TEST(ConnectRequest, AWholeRequestFillsEveryField)
{
    tBody Body;
    Body.Head().Str("secret").U16(3).Raw("Ann").U8(3);
    tConnectRequest Request = Body.Read();
    EXPECT_EQ(Request.m_uiProtocol, 29u);
    EXPECT_EQ(Request.m_Version.m_auiParts[0], 1u);
    EXPECT_EQ(Request.m_Version.m_auiParts[3], 4u);
    EXPECT_TRUE(Request.m_bPasswordRead);
    EXPECT_EQ(Request.m_strPassword, "secret");
    EXPECT_EQ(Request.m_usNameLength, 3);
    EXPECT_EQ(Request.m_strName, "Ann");
    EXPECT_EQ(Request.m_ucGame, 3);
}

TEST(ConnectRequest, ShortAndMalformedBodiesLeaveLaterFieldsEmpty)
{
    struct tCase
    {
        const char* szWhat;
        size_t uiCut;
        bool bPasswordRead;
        const char* szName;
        uint8_t ucGame;
    };
    tBody Body;
    // Offsets traced for the cuts: head 0–19, password prefix at 20 and its two bytes at 21–22,
    // name length 23–24, name 25–29, game 30. A cut of 27 leaves two of the five name bytes, so
    // the name stays empty, while the earlier password read stays true.
    Body.Head().Str("pw").U16(5).Raw("Bobby").U8(2);
    // head 20, password 3, length 2, name 5, game 1
    const tCase Cases[] = {
        {"nothing at all", 0, false, "", 0},
        {"inside the version", 10, false, "", 0},
        {"no password prefix", 20, false, "", 0},
        {"password bytes cut", 22, false, "", 0},
        {"no name length", 23, true, "", 0},
        {"name bytes cut", 27, true, "", 0},
        {"no game byte", 30, true, "Bobby", 0},
        {"whole", 31, true, "Bobby", 2},
    };
    for (const tCase& Case : Cases)
    {
        tConnectRequest Request = Body.Read(Case.uiCut);
        EXPECT_EQ(Request.m_bPasswordRead, Case.bPasswordRead) << Case.szWhat;
        EXPECT_EQ(Request.m_strName, Case.szName) << Case.szWhat;
        EXPECT_EQ(Request.m_ucGame, Case.ucGame) << Case.szWhat;
    }
}

TEST(ConnectRequest, PasswordPrefixOfMoreThanFiveBytesIsUnreadable)
{
    tBody Body;
    // Five 0x80 bytes and then 0x01 make a six-byte length prefix, one past the limit in the test
    // name, so reading stops before the password.
    Body.Head().Raw(std::string(5, '\x80')).Raw("\x01").U16(3).Raw("Ann").U8(1);
    EXPECT_FALSE(Body.Read().m_bPasswordRead);

    tBody Huge;
    // A prefix within five bytes still fails when the stream holds fewer bytes than it claims.
    Huge.Head().Raw("\xFF\xFF\xFF\xFF\x0F").Raw("abc"); // claims 4 GiB, holds 3 bytes
    EXPECT_FALSE(Huge.Read().m_bPasswordRead);
}

TEST(ConnectRequest, NamesAreCutAtTheirFirstZeroAndWrongLengthsAreNotRead)
{
    struct tCase
    {
        uint16_t usLength;
        std::string strBytes;
        std::string strName;
    };
    // Lengths up to 31 read the name, and 32 leaves it empty. A zero length and a leading zero
    // byte both give an empty name.
    const tCase Cases[] = {
        {31, std::string(31, 'n'), std::string(31, 'n')},
        {32, std::string(32, 'n'), ""},
        {0, "", ""},
        {4, std::string("\0Ann", 4), ""},
        {5, std::string("Ann\0x", 5), "Ann"},
    };
    for (const tCase& Case : Cases)
    {
        tBody Body;
        Body.Head().Str("").U16(Case.usLength).Raw(Case.strBytes).U8(1);
        tConnectRequest Request = Body.Read();
        // The length field is recorded as sent even when the name itself is not read.
        EXPECT_EQ(Request.m_usNameLength, Case.usLength);
        EXPECT_EQ(Request.m_strName, Case.strName) << Case.usLength;
    }
}

TEST(ConnectRequest, VersionsCompareFromMajorToBuild)
{
    struct tCase
    {
        tClientVersion Version;
        tClientVersion Minimum;
        bool bOlder;
    };
    const tCase Cases[] = {
        {{{1, 0, 0, 0}}, {{1, 0, 0, 1}}, true},
        {{{1, 1, 0, 0}}, {{1, 0, 9, 9}}, false},
        {{{1, 0, 0, 0}}, {{1, 0, 0, 0}}, false},
        {{{0, 9, 9, 9}}, {{1, 0, 0, 0}}, true},
        {{{0x80000000u, 0, 0, 0}}, {{1, 0, 0, 0}}, false}, // parts are unsigned
        {{{1, 2, 3, 4}}, {{1, 2, 4, 0}}, true},
    };
    // The first differing part decides. In the last case 3 is below 4 at the third part, so the
    // version is older even though its build 4 exceeds 0. Equal versions are not older.
    for (const tCase& Case : Cases)
        EXPECT_EQ(IsVersionOlder(Case.Version, Case.Minimum), Case.bOlder);
}
