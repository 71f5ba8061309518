// Script values: the wire encoding of every kind against hand-computed bytes,
// decoding of malformed and hostile input, copies, numeric conversion, and the
// ownership rules of arrays and maps.
#include "ArgumentTestUtil.h"
#include "Support/LogCapture.h"

#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/ReflectedClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <limits>
#include <string>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

Strong<CArgument> Own(CArgument* p)
{
    return Strong<CArgument>::Adopt(p);
}

// Reads the bytes as a value of the kind; element references get a resolver.
Strong<CArgument> Decode(uint8_t ucType, std::string_view Hex, bool& bOk, INetObjectResolver* pResolver = nullptr)
{
    // Create refuses kind 6, the tag an array uses for element ids, so an element id is built
    // directly with the invalid id and the resolver it will look its object up in.
    Strong<CArgument> pValue =
        Own(ucType == ARGUMENT_NETOBJECT ? new CArgumentNetObject(INVALID_NETWORK_ID, pResolver) : CArgument::Create(ucType));
    // A kind that Create refuses yields no value, so the caller sees a failed read and a null
    // result instead of a crash.
    if (!pValue)
    {
        bOk = false;
        return pValue;
    }
    // The resolver is set before Read so that containers can hand it to the elements they create
    // while reading.
    pValue->SetResolver(pResolver);
    // The value is returned even when Read fails, so tests can inspect what was read before the
    // failure.
    bOk = pValue->Read(StreamOf(Hex).Get());
    return pValue;
}

// A value kind that only a binding makes; it keeps the base class's refusal to copy.
class CBindingValue : public CArgument
{
public:
    // The base class's Clone returns null for this kind, which lets tests see what containers do
    // with values they cannot copy.
    CBindingValue() : CArgument(ARGUMENT_LUAREF) {}
};

// This is a bare reference-counted object, so tests can count how many values hold it through
// GetRefCount.
struct CTracked : CBaseObject
{
};

// n arrays, each holding the next; the innermost is empty.
std::string NestedArrays(int iDepth)
{
    // Each "01 11" is a count of one followed by the array tag 0x11. For example, NestedArrays(3)
    // gives "01 11 01 11 00", which is three arrays with an empty one innermost.
    std::string strHex;
    for (int i = 1; i < iDepth; ++i)
        strHex += "01 11 ";
    return strHex + "00";
}

} // namespace

// m_Make returns a new raw value for Own to take over, and m_szHex is the expected payload as
// spaced upper-case bytes. It is empty for kinds that write no payload.
struct SEncodingCase
{
    const char* m_szName;
    std::function<CArgument*()> m_Make;
    const char* m_szHex;
};

TEST(ArgumentEncoding, EveryKindWritesAndReadsItsPayload)
{
    // Inside containers, each element carries its kind tag before its payload. For example, "02 04
    // 01 00 00 00 01 01" is the count 2, then tag 04 with the little-endian 1, then tag 01 with
    // true. In a map, the tag comes before the length-prefixed key, as in "01 10 01 78" followed
    // by the double.
    const SEncodingCase Cases[] = {
        {"nil", [] { return CArgument::Create(ARGUMENT_NIL); }, ""},
        {"undefined", [] { return CArgument::Create(ARGUMENT_UNDEFINED); }, ""},
        {"true", [] { return new CArgumentBoolean(true); }, "01"},
        {"false", [] { return new CArgumentBoolean(false); }, "00"},
        {"string", [] { return new CArgumentString("abc"); }, "03 61 62 63"},
        {"empty string", [] { return new CArgumentString(""); }, "00"},
        {"string with a zero byte", [] { return new CArgumentString("a\0b", 3); }, "03 61 00 62"},
        {"integer", [] { return new CArgumentInteger(1); }, "01 00 00 00"},
        {"negative integer", [] { return new CArgumentInteger(-2); }, "FE FF FF FF"},
        {"float", [] { return new CArgumentFloat(1.5f); }, "00 00 C0 3F"},
        {"long integer", [] { return new CArgumentLongInteger(0x0102030405060708LL); }, "08 07 06 05 04 03 02 01"},
        {"double", [] { return new CArgumentDouble(1.5); }, "00 00 00 00 00 00 F8 3F"},
        {"Vector2D", [] { return new CArgumentVector2D({1.0f, -2.0f}); }, "00 00 80 3F 00 00 00 C0"},
        {"Vector3D", [] { return new CArgumentVector3D({1.0f, -2.0f, 0.5f}); }, "00 00 80 3F 00 00 00 C0 00 00 00 3F"},
        {"element id", [] { return new CArgumentNetObject(7); }, "07 00 00 00"},
        {"function", [] { return new CArgumentFunction(); }, ""},
        {"bytes", [] { return new CArgumentBytes("\x00\x01\xFF", 3); }, "03 00 01 FF"},
        {"empty bytes", [] { return new CArgumentBytes(); }, "00"},
        {"array of integer and boolean",
         [] {
             auto* p = new CArgumentArray();
             p->AddNumber(1);
             p->AddBoolean(true);
             return p;
         },
         "02 04 01 00 00 00 01 01"},
        {"empty array", [] { return new CArgumentArray(); }, "00"},
        {"nested arrays",
         [] {
             auto* p = new CArgumentArray();
             p->Append(new CArgumentArray());
             return p;
         },
         "01 11 00"},
        {"array of string and map",
         [] {
             auto* p = new CArgumentArray();
             p->AddString("abc");
             p->Append(new CArgumentMap());
             return p;
         },
         "02 02 03 61 62 63 12 00"},
        {"map of a double",
         [] {
             auto* p = new CArgumentMap();
             p->Set("x", new CArgumentDouble(1.5));
             return p;
         },
         "01 10 01 78 00 00 00 00 00 00 F8 3F"},
        {"map with an empty key",
         [] {
             auto* p = new CArgumentMap();
             p->Set("", CArgument::Create(ARGUMENT_NIL));
             return p;
         },
         "01 00 00"},
        {"empty map", [] { return new CArgumentMap(); }, "00"},
    };
    // Each case is written, read back as the same kind, and written again, so writer and reader
    // must agree byte for byte in both directions.
    for (const SEncodingCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szName);
        Strong<CArgument> pValue = Own(Case.m_Make());
        EXPECT_EQ(Encode(*pValue), Case.m_szHex);

        bool bOk = false;
        Strong<CArgument> pRead = Decode(pValue->GetType(), Case.m_szHex, bOk);
        ASSERT_TRUE(bOk);
        EXPECT_EQ(Encode(*pRead), Case.m_szHex);
    }
}

TEST(ArgumentEncoding, MatrixIsItsSixteenSinglesInStorageOrder)
{
    CMatrix4x4 Matrix;
    // Storing the index in each cell makes the order of the written floats visible.
    for (int i = 0; i < 16; ++i)
        Matrix.m[i] = static_cast<float>(i);
    CArgumentMatrix4x4 Value(Matrix);
    std::string strHex = Encode(Value);
    // There are 64 bytes, each shown as two digits plus a separating space except the last: 64 * 3
    // - 1 = 191 characters.
    EXPECT_EQ(strHex.size(), 64u * 3 - 1);
    EXPECT_EQ(strHex.substr(0, 23), "00 00 00 00 00 00 80 3F"); // 0.0f then 1.0f
    bool bOk;
    Strong<CArgument> pRead = Decode(ARGUMENT_MATRIX4X4, strHex, bOk);
    ASSERT_TRUE(bOk);
    EXPECT_EQ(static_cast<CArgumentMatrix4x4*>(pRead.Get())->m_Value, Matrix);
}

TEST(ArgumentEncoding, LengthPrefixUsesSevenBitGroups)
{
    // 128 has zero as its low seven bits, written as 0x80 with the continuation bit set, and then
    // 1. For 300, the low bits are 0x2C | 0x80 = 0xAC, followed by 300 >> 7 = 2.
    EXPECT_EQ(Encode(CArgumentString(std::string(128, 'a'))).substr(0, 5), "80 01");
    EXPECT_EQ(Encode(CArgumentBytes(std::string(300, 'a').data(), 300)).substr(0, 5), "AC 02");
    size_t uiSize;
    ASSERT_TRUE(CArgumentString(std::string(300, 'a')).GetSize(uiSize));
    // The size is the two-byte prefix plus 300 characters, which makes 302.
    EXPECT_EQ(uiSize, 302u);
}

TEST(ArgumentEncoding, AnyNonZeroByteReadsAsTrue)
{
    bool bOk;
    // 0x7F is accepted as true and written back as 01, so encoding a decoded boolean normalises
    // it.
    Strong<CArgument> pValue = Decode(ARGUMENT_BOOLEAN, "7F", bOk);
    ASSERT_TRUE(bOk);
    EXPECT_TRUE(static_cast<CArgumentBoolean*>(pValue.Get())->m_bValue);
    EXPECT_EQ(Encode(*pValue), "01");
}

TEST(ArgumentEncoding, ObjectValuesHaveNoEncoding)
{
    CArgumentObject Value(nullptr);
    size_t uiSize;
    EXPECT_FALSE(Value.GetSize(uiSize));
    // Encode reports "FAILED " followed by whatever bytes were written before the failure. Here
    // nothing was written.
    EXPECT_EQ(Encode(Value), "FAILED ");
    EXPECT_FALSE(Value.Read(StreamOf("01 02 03 04").Get()));
}

TEST(ArgumentEncoding, ArrayStopsAtAnElementWithoutEncodingAndSizesOnlyItsTag)
{
    auto pObject = Strong<CTracked>::Adopt(new CTracked());
    CArgumentArray Array;
    Array.AddNumber(1);
    Array.AddObject(pObject.Get());
    Array.AddNumber(2);
    // The count 03 and the first integer are written, then the object's tag 07, and writing stops
    // there.
    EXPECT_EQ(Encode(Array), "FAILED 03 04 01 00 00 00 07");
    size_t uiSize;
    ASSERT_TRUE(Array.GetSize(uiSize));
    // GetSize still succeeds: 1 count byte, plus 5 for each integer, plus 1 for the object's tag
    // alone, makes 12. This exceeds the 8 bytes actually written.
    EXPECT_EQ(uiSize, 1u + 5 + 1 + 5);
}

TEST(ArgumentEncoding, ArrayBeyondTheCountByteIsRefusedWhole)
{
    CArgumentArray Array;
    for (int i = 0; i < 255; ++i)
        Array.AddNull();
    // An array's count is one plain byte, so 255 is FF, unlike the seven-bit prefix "FF 01" that a
    // length of 255 would take.
    EXPECT_EQ(Encode(Array).substr(0, 2), "FF");
    Array.AddNull();
    size_t uiSize;
    EXPECT_FALSE(Array.GetSize(uiSize));
    EXPECT_EQ(Encode(Array), "FAILED "); // not a byte, so no count disagrees with what follows
}

// m_bReads is the result Read is expected to return for the bytes.
struct SMalformedCase
{
    const char* m_szName;
    uint8_t m_ucType;
    std::string m_strHex;
    bool m_bReads;
};

TEST(ArgumentDecoding, TruncatedAndMalformedPayloadsFailCleanly)
{
    // An empty array or map payload reads as success. For maps, a count that cannot be read, or
    // that is negative as an int32 (FF FF FF FF 0F is 0xFFFFFFFF), also reads as success. A
    // positive count with missing entries fails. The string limit case decodes its prefix as 1 +
    // (8 << 21) = 16777217.
    const SMalformedCase Cases[] = {
        {"boolean without its byte", ARGUMENT_BOOLEAN, "", false},
        {"integer of three bytes", ARGUMENT_INTEGER, "01 02 03", false},
        {"float of one byte", ARGUMENT_FLOAT, "00", false},
        {"long integer of seven bytes", ARGUMENT_LONGINTEGER, "01 02 03 04 05 06 07", false},
        {"double of seven bytes", ARGUMENT_DOUBLE, "01 02 03 04 05 06 07", false},
        {"Vector2D of four bytes", ARGUMENT_VECTOR2D, "00 00 80 3F", false},
        {"Vector3D of eight bytes", ARGUMENT_VECTOR3D, "00 00 80 3F 00 00 80 3F", false},
        {"matrix of 63 bytes", ARGUMENT_MATRIX4X4, ToHex(std::vector<uint8_t>(63).data(), 63), false},
        {"element id of two bytes", ARGUMENT_NETOBJECT, "01 00", false},
        {"string shorter than its prefix", ARGUMENT_STRING, "05 61 62", false},
        {"string without prefix", ARGUMENT_STRING, "", false},
        {"string prefix with a sixth group", ARGUMENT_STRING, "80 80 80 80 80 01", false},
        {"string prefix cut short", ARGUMENT_STRING, "80", false},
        {"string longer than the limit", ARGUMENT_STRING, "81 80 80 08 61", false},
        {"bytes shorter than their prefix", ARGUMENT_BYTES, "02 00", false},
        {"array of nothing", ARGUMENT_ARRAY, "", true},
        {"array missing an element's tag", ARGUMENT_ARRAY, "02 04 01 00 00 00", false},
        {"array with a truncated element", ARGUMENT_ARRAY, "01 04 01 00", false},
        {"map of nothing", ARGUMENT_MAP, "", true},
        {"map count cut short", ARGUMENT_MAP, "80", true},
        {"map count of five continued groups", ARGUMENT_MAP, "80 80 80 80 80", true},
        {"map count that is negative as int32", ARGUMENT_MAP, "FF FF FF FF 0F", true},
        {"map claiming 2^31-1 entries", ARGUMENT_MAP, "FF FF FF FF 07", false},
        {"map missing a key", ARGUMENT_MAP, "01 04", false},
        {"map with a truncated key", ARGUMENT_MAP, "01 04 05 61", false},
        {"map with a truncated value", ARGUMENT_MAP, "01 04 01 61 01 00", false},
    };
    // This collects the warnings that the failing reads log.
    CLogCapture Log;
    for (const SMalformedCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szName);
        // bOk starts as the opposite of the expectation, so the check passes only if Decode
        // actually stores a result.
        bool bOk = !Case.m_bReads;
        Decode(Case.m_ucType, Case.m_strHex, bOk);
        EXPECT_EQ(bOk, Case.m_bReads);
    }
}

TEST(ArgumentDecoding, ElementsReadBeforeAFailureStayInTheArray)
{
    bool bOk;
    // The count is 3, then the integer 1, then true, then an integer tag with a single byte. The
    // third element fails, and the first two remain in the array.
    Strong<CArgument> pValue = Decode(ARGUMENT_ARRAY, "03 04 01 00 00 00 01 01 04 02", bOk);
    EXPECT_FALSE(bOk);
    auto* pArray = static_cast<CArgumentArray*>(pValue.Get());
    ASSERT_EQ(pArray->GetCount(), 2u);
    EXPECT_EQ(pArray->Get(0)->GetType(), ARGUMENT_INTEGER);
    EXPECT_EQ(pArray->Get(1)->GetType(), ARGUMENT_BOOLEAN);
}

TEST(ArgumentDecoding, ArrayRefusesKindsWithoutAWireFormWithAWarning)
{
    const std::pair<uint8_t, const char*> Cases[] = {
        {ARGUMENT_TABLE, "ARGUMENT_TABLE"},   {ARGUMENT_OBJECT, "ARGUMENT_OBJECT"},
        {ARGUMENT_VECTOR4D, "ARGUMENT_VECTOR4D"}, {ARGUMENT_LUAREF, "ARGUMENT_LUAREF"},
        {ARGUMENT_JSVALUE, "ARGUMENT_JSVALUE"}, {ARGUMENT_SQREF, "ARGUMENT_SQREF"},
        {22, "ARGUMENT_UNKNOWN"},             {255, "ARGUMENT_UNKNOWN"},
    };
    // Each payload is a count of 2, a nil tag, and then the refused tag. The warning therefore
    // names the kind by its enum name and places it as argument 2 of 2. Tags 22 and 255 lie
    // outside the name table and read as ARGUMENT_UNKNOWN.
    for (const auto& [ucType, szName] : Cases)
    {
        SCOPED_TRACE(szName);
        CLogCapture Log;
        char szHex[32];
        snprintf(szHex, sizeof(szHex), "02 00 %02X", ucType);
        bool bOk;
        Decode(ARGUMENT_ARRAY, szHex, bOk);
        EXPECT_FALSE(bOk);
        EXPECT_TRUE(Log.Contains(std::string("CArgument::Create(") + szName + ") - Failed. (Argument 2 of 2)"));
    }
}

TEST(ArgumentDecoding, ReadFailuresAreNamedWithTheElementKind)
{
    CLogCapture Log;
    bool bOk;
    // This is one string element whose prefix claims 5 bytes when only one follows, so Create
    // succeeds and the element's Read is what fails and gets reported.
    Decode(ARGUMENT_ARRAY, "01 02 05 61", bOk);
    EXPECT_FALSE(bOk);
    EXPECT_TRUE(Log.Contains("CArgument::Create(ARGUMENT_STRING)->Read(pStream) - Failed. (Argument 1 of 1)"));

    // In a map, the tag is read before the key, so tag 0x14 is refused by Create before the key
    // "k" is reached.
    Decode(ARGUMENT_MAP, "01 14 01 6B", bOk);
    EXPECT_FALSE(bOk);
    EXPECT_TRUE(Log.Contains("CArgument::Create(ARGUMENT_SQREF) - Failed"));
}

TEST(ArgumentDecoding, MapKeepsTheLastOfARepeatedKeyAndCutsKeysAtZero)
{
    bool bOk;
    // There are three entries. The first two use the integer tag with key "k", holding 1 and then
    // 2. The third is a boolean under the three-byte key "a\0b". The map is left with two entries:
    // "k" holding the later value, and a key cut to "a" at the zero byte.
    Strong<CArgument> pValue = Decode(ARGUMENT_MAP, "03 04 01 6B 01 00 00 00 04 01 6B 02 00 00 00 01 03 61 00 62 01", bOk);
    ASSERT_TRUE(bOk);
    auto* pMap = static_cast<CArgumentMap*>(pValue.Get());
    EXPECT_EQ(pMap->GetCount(), 2u);
    EXPECT_EQ(static_cast<CArgumentInteger*>(pMap->Get("k"))->m_Value, 2);
    ASSERT_NE(pMap->Get("a"), nullptr);
    EXPECT_EQ(pMap->Get("a")->GetType(), ARGUMENT_BOOLEAN);
}

TEST(ArgumentDecoding, NestingIsBoundedForArraysAndMaps)
{
    bool bOk;
    // Exactly ARGUMENT_MAX_DEPTH levels are accepted, and one more is refused.
    Decode(ARGUMENT_ARRAY, NestedArrays(ARGUMENT_MAX_DEPTH), bOk);
    EXPECT_TRUE(bOk);
    Decode(ARGUMENT_ARRAY, NestedArrays(ARGUMENT_MAX_DEPTH + 1), bOk);
    EXPECT_FALSE(bOk);
    CLogCapture Log; // the refused depth fails through the elements' read warnings
    // A depth vastly beyond the limit must likewise end in a failed read.
    Decode(ARGUMENT_ARRAY, NestedArrays(200000), bOk);
    EXPECT_FALSE(bOk);

    std::string strMaps;
    for (int i = 0; i < ARGUMENT_MAX_DEPTH + 1; ++i)
        strMaps += "01 12 01 6B ";
    Decode(ARGUMENT_MAP, strMaps + "00", bOk);
    EXPECT_FALSE(bOk);
}

TEST(ArgumentEncoding, NestingBeyondTheReadLimitIsNotWritten)
{
    // Nest builds iDepth arrays with Append, each parent taking the next array as its only
    // element.
    auto Nest = [](int iDepth) {
        Strong<CArgumentArray> pRoot = Strong<CArgumentArray>::Adopt(new CArgumentArray());
        CArgumentArray* pInner = pRoot.Get();
        for (int i = 1; i < iDepth; ++i)
        {
            auto* pChild = new CArgumentArray();
            pInner->Append(pChild);
            pInner = pChild;
        }
        return pRoot;
    };
    size_t uiSize;
    EXPECT_TRUE(Nest(ARGUMENT_MAX_DEPTH)->GetSize(uiSize));
    EXPECT_EQ(Encode(*Nest(ARGUMENT_MAX_DEPTH)), NestedArrays(ARGUMENT_MAX_DEPTH));
    // The writer refuses the same depth the reader refuses, so nothing is written that could not
    // be read back.
    EXPECT_EQ(Encode(*Nest(ARGUMENT_MAX_DEPTH + 1)).substr(0, 6), "FAILED");
}

TEST(ArgumentDecoding, RandomBytesDecodeOrFailButNeverMisbehave)
{
    // Biased towards container and small-length bytes so that the decoder goes deep.
    const uint8_t Favourites[] = {0x00, 0x01, 0x02, 0x04, 0x06, 0x11, 0x12, 0x15, 0x80, 0xFF};
    // The fixed seed makes every round reproducible when a case fails.
    std::mt19937 Random(1234);
    CTableResolver Resolver;
    auto pElement = Strong<CTracked>::Adopt(new CTracked());
    // An id of 1 after the element tag 06 resolves to a live object, so decoding reaches both the
    // resolved and the unresolved paths.
    Resolver.m_Objects[1] = pElement.Get();
    CLogCapture Log;
    for (int iRound = 0; iRound < 3000; ++iRound)
    {
        // Payloads run from 0 to 63 bytes. Two bytes in three come from Favourites, and the rest
        // are any byte.
        std::vector<uint8_t> Bytes(Random() % 64);
        for (uint8_t& uc : Bytes)
            uc = Random() % 3 ? Favourites[Random() % std::size(Favourites)] : static_cast<uint8_t>(Random());
        for (uint8_t ucType : {uint8_t(ARGUMENT_ARRAY), uint8_t(ARGUMENT_MAP)})
        {
            bool bOk;
            Strong<CArgument> pValue = Decode(ucType, ToHex(Bytes.data(), Bytes.size()), bOk, &Resolver);
            if (bOk)
                Encode(*pValue); // checks that the size agrees with what is written
        }
    }
}

TEST(ArgumentNetObject, IdsResolveThroughTheResolverAndWriteBackUnchanged)
{
    auto pElement = Strong<CTracked>::Adopt(new CTracked());
    CTableResolver Resolver;
    Resolver.m_Objects[5] = pElement.Get();

    // Each case must read successfully whether or not the id resolves. The id then has to be
    // written back exactly as it was read.
    struct SCase
    {
        const char* m_szHex;
        INetObjectResolver* m_pResolver;
        bool m_bResolves;
    } Cases[] = {
        {"05 00 00 00", &Resolver, true},
        {"09 00 00 00", &Resolver, false}, // no live element under this id
        {"FF FF FF FF", &Resolver, false}, // negative ids are never looked up
        {"05 00 00 00", nullptr, false},   // nothing to look it up in
    };
    for (const SCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szHex);
        bool bOk;
        Strong<CArgument> pValue = Decode(ARGUMENT_NETOBJECT, Case.m_szHex, bOk, Case.m_pResolver);
        ASSERT_TRUE(bOk);
        auto* pNetObject = static_cast<CArgumentNetObject*>(pValue.Get());
        EXPECT_EQ(pNetObject->GetObject(), Case.m_bResolves ? pElement.Get() : nullptr);
        EXPECT_EQ(Encode(*pValue), Case.m_szHex);
    }
}

TEST(ArgumentNetObject, WritesTheElementsCurrentIdAndContainersResolveIt)
{
    auto pElement = Strong<CTracked>::Adopt(new CTracked());
    CTableResolver Resolver;
    Resolver.m_Objects[5] = pElement.Get();

    CArgumentArray Array;
    Array.SetResolver(&Resolver);
    // This is one element with tag 06 and id 5. The element gets the array's resolver, which finds
    // the object.
    ASSERT_TRUE(Array.Read(StreamOf("01 06 05 00 00 00").Get()));
    auto* pValue = static_cast<CArgumentNetObject*>(Array.Get(0));
    EXPECT_EQ(pValue->GetObject(), pElement.Get());
    EXPECT_EQ(pValue->GetResolver(), &Resolver);

    // A clone keeps the object, the id, and the resolver.
    Strong<CArgument> pClone = Own(pValue->Clone());
    auto* pCloned = static_cast<CArgumentNetObject*>(pClone.Get());
    EXPECT_EQ(pCloned->GetObject(), pElement.Get());
    EXPECT_EQ(pCloned->m_iNetworkId, 5);
    EXPECT_EQ(pCloned->GetResolver(), &Resolver);

    // Moving the object to id 6 shows that writing asks the resolver for the object's current id
    // rather than reusing the id that was read.
    Resolver.m_Objects.clear();
    Resolver.m_Objects[6] = pElement.Get();
    EXPECT_EQ(Encode(*pValue), "06 00 00 00");
    Resolver.m_Objects.clear(); // destroyed elements answer the invalid id
    EXPECT_EQ(Encode(*pValue), "FF FF FF FF");
}

TEST(ArgumentFactory, CreateMakesTheValueKindsAndRefusesTheRest)
{
    for (int iType = 0; iType < 256; ++iType)
    {
        SCOPED_TRACE(iType);
        Strong<CArgument> pValue = Own(CArgument::Create(static_cast<uint8_t>(iType)));
        // The kinds 0 to 21 are made, except 3, 6, 7, 10, 13, 14 and 20. Kind 6 is the element-id
        // tag, 7 is what AddObject produces, and 20 is ARGUMENT_SQREF. Everything from 22 up is
        // refused.
        bool bMade = iType <= 21 && iType != 3 && iType != 6 && iType != 7 && iType != 10 && iType != 13 &&
                     iType != 14 && iType != 20;
        ASSERT_EQ(pValue.Get() != nullptr, bMade);
        if (pValue)
        {
            EXPECT_EQ(pValue->GetType(), iType);
        }
    }
}

TEST(ArgumentFactory, TypeNamesCoverTheTableAndNameTheRestUnknown)
{
    // The script-facing names merge kinds: the long integer reads as "integer" and the double as
    // "number".
    EXPECT_STREQ(GetArgumentTypeName(ARGUMENT_NETOBJECT), "element");
    EXPECT_STREQ(GetArgumentTypeName(ARGUMENT_LONGINTEGER), "integer");
    EXPECT_STREQ(GetArgumentTypeName(ARGUMENT_DOUBLE), "number");
    EXPECT_STREQ(GetArgumentTypeName(ARGUMENT_BYTES), "bytes");
    EXPECT_STREQ(GetArgumentTypeName(22), "unknown");
    // g_rgpszArgumentTypes holds the enum names. GetArgumentTypeEnumName answers ARGUMENT_UNKNOWN
    // beyond that table.
    EXPECT_STREQ(g_rgpszArgumentTypes[ARGUMENT_LUAREF], "ARGUMENT_LUAREF");
    EXPECT_STREQ(GetArgumentTypeEnumName(200), "ARGUMENT_UNKNOWN");
}

TEST(ArgumentClone, CopiesPayloadsDeeplyAndSharesObjects)
{
    CTableResolver Resolver;
    auto pObject = Strong<CTracked>::Adopt(new CTracked());
    CArgumentArray Array;
    Array.SetResolver(&Resolver);
    Array.AddString("abc");
    Array.AddVector3D({1, 2, 3});
    Array.AddObject(pObject.Get());
    auto* pInner = new CArgumentMap();
    pInner->Set("n", new CArgumentInteger(1));
    Array.Append(pInner);
    // Two references are held, the test's and the array's object value.
    EXPECT_EQ(pObject->GetRefCount(), 2);

    Strong<CArgument> pClone = Own(Array.Clone());
    auto* pCopy = static_cast<CArgumentArray*>(pClone.Get());
    EXPECT_EQ(pCopy->GetResolver(), &Resolver);
    ASSERT_EQ(pCopy->GetCount(), 4u);
    EXPECT_EQ(pObject->GetRefCount(), 3); // the copy refers to the same object
    EXPECT_EQ(static_cast<CArgumentObject*>(pCopy->Get(2))->GetObject(), pObject.Get());

    // Replacing "n" in the original map leaves the copy's 1 untouched, which shows that the map
    // was copied deeply.
    pInner->Set("n", new CArgumentInteger(2));
    auto* pCopiedMap = static_cast<CArgumentMap*>(pCopy->Get(3));
    EXPECT_EQ(static_cast<CArgumentInteger*>(pCopiedMap->Get("n"))->m_Value, 1);
    EXPECT_NE(pCopy->Get(0), Array.Get(0));
    EXPECT_STREQ(static_cast<CArgumentString*>(pCopy->Get(0))->GetString(), "abc");
}

TEST(ArgumentClone, KindsThatCannotBeCopiedBecomeUndefinedWhenAdded)
{
    CBindingValue Binding;
    EXPECT_EQ(Binding.Clone(), nullptr);
    CArgumentArray Array;
    // Add stores a Clone of what it is given. The stack value stays with the test, and a null
    // clone becomes undefined, just as a null argument does.
    Array.Add(&Binding);
    Array.Add(nullptr);
    ASSERT_EQ(Array.GetCount(), 2u);
    EXPECT_EQ(Array.Get(0)->GetType(), ARGUMENT_UNDEFINED);
    EXPECT_EQ(Array.Get(1)->GetType(), ARGUMENT_UNDEFINED);
}

TEST(ArgumentArray, AddingOperationsMakeTheirKinds)
{
    auto pObject = Strong<CTracked>::Adopt(new CTracked());
    CArgumentArray Array;
    Array.AddNull();
    Array.AddUndefined();
    Array.AddBoolean(true);
    Array.AddString(nullptr);
    Array.AddString("a\0b", 3);
    Array.AddNumber(int32_t(1));
    Array.AddNumber(int64_t(1));
    Array.AddNumber(1.0f);
    Array.AddNumber(1.0);
    Array.AddVector2D({1, 2});
    Array.AddVector3D({1, 2, 3});
    Array.AddBytes("xy", 2);
    Array.AddObject(pObject.Get());
    Array.AddObject(nullptr);
    // AddString(nullptr) and AddObject(nullptr) both give kind 0, and the integer, long, float and
    // double overloads each keep their own kind.
    const uint8_t Expected[] = {0, 12, 1, 2, 2, 4, 15, 5, 16, 8, 9, 21, 7, 0};
    ASSERT_EQ(Array.GetCount(), std::size(Expected));
    for (size_t i = 0; i < Array.GetCount(); ++i)
        EXPECT_EQ(Array.Get(i)->GetType(), Expected[i]) << "element " << i;
    // The explicit length keeps the zero byte, so the string holds 3 characters.
    EXPECT_EQ(static_cast<CArgumentString*>(Array.Get(4))->GetLength(), 3u);
    // An index equal to the count is out of range and gives null.
    EXPECT_EQ(Array.Get(Array.GetCount()), nullptr);
}

TEST(ArgumentArray, MoveHandsOverEveryElementInOrder)
{
    for (int iCount : {0, 3, 4, 9}) // inline storage and the heap block
    {
        SCOPED_TRACE(iCount);
        auto pObject = Strong<CTracked>::Adopt(new CTracked());
        CArgumentArray Source, Destination;
        // The destination starts with an object, so the test can see that Move releases what was
        // there before.
        Destination.AddObject(pObject.Get());
        for (int i = 0; i < iCount; ++i)
            Source.AddNumber(i);
        Source.Move(Destination);
        EXPECT_EQ(pObject->GetRefCount(), 1); // the destination's old element was released
        EXPECT_EQ(Source.GetCount(), 0u);
        ASSERT_EQ(Destination.GetCount(), static_cast<size_t>(iCount));
        for (int i = 0; i < iCount; ++i)
            EXPECT_EQ(static_cast<CArgumentInteger*>(Destination.Get(i))->m_Value, i);
        Source.AddNumber(42); // the source is usable again
        EXPECT_EQ(Source.GetCount(), 1u);
    }
}

TEST(ArgumentMap, SetRemoveAndClearOwnTheirValues)
{
    auto pObject = Strong<CTracked>::Adopt(new CTracked());
    CArgumentMap Map;
    // Set takes ownership of the new value. CreateArgument adds a reference to the object,
    // bringing it to 2.
    Map.Set("o", pObject->CreateArgument());
    EXPECT_EQ(pObject->GetRefCount(), 2);

    CArgument* pStored = Map.Get("o");
    Map.Set("o", pStored); // the very pointer: nothing changes, nothing is released
    EXPECT_EQ(Map.Get("o"), pStored);
    EXPECT_EQ(pStored->GetRefCount(), 1);
    EXPECT_EQ(pObject->GetRefCount(), 2);

    Map.Set("o", new CArgumentInteger(1)); // replacing releases the old value
    EXPECT_EQ(pObject->GetRefCount(), 1);

    // Removing a key releases its value. A second Remove of the same key reports false.
    Map.Set("p", pObject->CreateArgument());
    EXPECT_TRUE(Map.Remove("p"));
    EXPECT_FALSE(Map.Remove("p"));
    EXPECT_EQ(pObject->GetRefCount(), 1);

    Map.Set("Key", new CArgumentInteger(1));
    EXPECT_EQ(Map.Get("key"), nullptr); // keys are case-sensitive
    // Clear releases every value, bringing the object back to the test's single reference.
    Map.Set("p", pObject->CreateArgument());
    Map.Clear();
    EXPECT_EQ(Map.GetCount(), 0u);
    EXPECT_EQ(pObject->GetRefCount(), 1);
}

// Each field is the expected ToNumber result for one integer width.
struct SConversionCase
{
    const char* m_szName;
    std::function<CArgument*()> m_Make;
    int32_t m_iInt32;
    uint32_t m_uiUInt32;
    int64_t m_iInt64;
    uint64_t m_uiUInt64;
};

TEST(ArgumentConversion, NumbersConvertByPlainNumericConversion)
{
    constexpr int64_t MAX64 = std::numeric_limits<int64_t>::max();
    // The expected values show truncation toward zero and two's-complement wrapping for unsigned
    // results. 0x100000005 keeps its low 32 bits, which is 5. Out-of-range doubles give INT64_MAX
    // or all ones for 64-bit outputs and -1 or 0xFFFFFFFF for 32-bit ones, and NaN gives 0.
    const SConversionCase Cases[] = {
        {"float 2.9 truncates", [] { return new CArgumentFloat(2.9f); }, 2, 2, 2, 2},
        {"double -2.9 truncates toward zero", [] { return new CArgumentDouble(-2.9); }, -2, 0xFFFFFFFEu, -2,
         0xFFFFFFFFFFFFFFFEull},
        {"integer -1 as unsigned", [] { return new CArgumentInteger(-1); }, -1, 0xFFFFFFFFu, -1, ~0ull},
        {"long integer keeps the low bits", [] { return new CArgumentLongInteger(0x100000005LL); }, 5, 5,
         0x100000005LL, 0x100000005ull},
        {"double 2^63 converts to uint64 exactly", [] { return new CArgumentDouble(9223372036854775808.0); }, -1,
         0xFFFFFFFFu, MAX64, 9223372036854775808ull},
        {"huge double saturates", [] { return new CArgumentDouble(1e300); }, -1, 0xFFFFFFFFu, MAX64, ~0ull},
        {"NaN is zero", [] { return new CArgumentDouble(std::nan("")); }, 0, 0, 0, 0},
    };
    for (const SConversionCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szName);
        Strong<CArgument> pValue = Own(Case.m_Make());
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        // All four conversions must succeed before any result is compared.
        ASSERT_TRUE(pValue->ToNumber(i32) && pValue->ToNumber(u32) && pValue->ToNumber(i64) && pValue->ToNumber(u64));
        EXPECT_EQ(i32, Case.m_iInt32);
        EXPECT_EQ(u32, Case.m_uiUInt32);
        EXPECT_EQ(i64, Case.m_iInt64);
        EXPECT_EQ(u64, Case.m_uiUInt64);
    }
    float f;
    double d;
    ASSERT_TRUE(CArgumentLongInteger(1LL << 40).ToNumber(f) && CArgumentFloat(0.5f).ToNumber(d));
    // 1 << 40 is a power of two, so the float holds 1099511627776 exactly.
    EXPECT_EQ(f, 1099511627776.0f);
    EXPECT_EQ(d, 0.5);
}

TEST(ArgumentConversion, NonNumbersReportTheAssertionAndLeaveTheOutput)
{
    CLogCapture Log;
    CArgumentString Value("2");
    int32_t iOut = 77;
    // A string holding a digit is still not a number. The call fails, logs the failed IsNumber()
    // check, and leaves iOut at 77.
    EXPECT_FALSE(Value.ToNumber(iOut));
    EXPECT_EQ(iOut, 77);
    EXPECT_TRUE(Log.Contains("IsNumber()"));
}

TEST(ArgumentConversion, ToObjectFollowsTheClassChain)
{
    // Derived names Base as its parent, and Other is unrelated to both.
    ReflectedClass Base("Base", nullptr), Derived("Derived", &Base), Other("Other", nullptr);
    auto pObject = Strong<CTracked>::Adopt(new CTracked());
    pObject->SetReflectedClass(&Derived);
    Strong<CArgument> pValue = Own(pObject->CreateArgument());
    EXPECT_EQ(pValue->GetType(), ARGUMENT_OBJECT);
    // The object value holds its own reference alongside the test's.
    EXPECT_EQ(pObject->GetRefCount(), 2);
    EXPECT_EQ(pValue->ToObject(&Derived), pObject.Get());
    // A class anywhere up the object's chain is accepted, while an unrelated class or null gives
    // null.
    EXPECT_EQ(pValue->ToObject(&Base), pObject.Get());
    EXPECT_EQ(pValue->ToObject(&Other), nullptr);
    EXPECT_EQ(pValue->ToObject(nullptr), nullptr);
}
