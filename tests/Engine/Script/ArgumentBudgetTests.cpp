// The decode budget of script values: what a packet may cost in decoded
// memory is proportional to its size, so input built of the shapes that
// multiply most (empty containers, tiny map entries) is refused, while the
// values games really send decode as before.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentDecodeBudget.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Support/LogCapture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace Lumen3D;
using LumenTest::CLogCapture;

namespace
{

/// Encoded payloads, built with the writer the server itself uses.
class CPayload
{
public:
    CPayload() : m_pStream(Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream())), m_Writer(m_pStream.Get()) {}

    CPayload& Byte(uint8_t uc)
    {
        m_Writer.WriteUInt8(uc);
        return *this;
    }
    CPayload& Length(uint32_t uiLength)
    {
        m_Writer.WriteLength(uiLength);
        return *this;
    }
    CPayload& Text(const std::string& str)
    {
        m_Writer.WriteString(str);
        return *this;
    }
    CPayload& Int(int32_t i)
    {
        m_Writer.WriteInt32(i);
        return *this;
    }
    /// An array of empty arrays: two bytes each.
    CPayload& EmptyArrays(uint8_t ucCount)
    {
        Byte(ucCount);
        for (int i = 0; i < ucCount; ++i)
            Byte(ARGUMENT_ARRAY).Byte(0);
        return *this;
    }
    std::vector<uint8_t> Bytes() const
    {
        return std::vector<uint8_t>(m_pStream->GetData(), m_pStream->GetData() + m_pStream->GetSize());
    }

private:
    Strong<CUnlimitedStream> m_pStream;
    CBinaryWriter m_Writer;
};

/// Decodes the bytes as a value of the kind; whether that succeeded.
bool Decodes(uint8_t ucType, const std::vector<uint8_t>& Bytes)
{
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Bytes.data(), Bytes.size()));
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::Create(ucType));
    return pValue->Read(pStream.Get());
}

/// A three-byte key, distinct for every index below 255^3 (no zero bytes: keys end at the first).
std::string KeyOf(uint32_t i)
{
    return {static_cast<char>(1 + i % 255), static_cast<char>(1 + i / 255 % 255), static_cast<char>(1 + i / 65025)};
}

} // namespace

// A two-byte empty array became an ~80-byte value and a five-byte map entry ~100
// bytes, so one large network event could cost about a gigabyte.
TEST(ArgumentDecodeBudget, InputThatMultipliesInMemoryIsRefusedAndRealValuesAreNot)
{
    CLogCapture Log; // the arrays name the elements they refuse

    CPayload NestedEmpty; // 130 KB of empty arrays: about 5.7 MB of values
    NestedEmpty.Byte(255);
    for (int i = 0; i < 255; ++i)
        NestedEmpty.Byte(ARGUMENT_ARRAY).EmptyArrays(255);

    CPayload TinyEntries; // 1 MB of five-byte entries: about 20 MB of map
    TinyEntries.Length(200000);
    for (uint32_t i = 0; i < 200000; ++i)
        TinyEntries.Byte(ARGUMENT_NIL).Text(KeyOf(i));

    CPayload ElementData; // what a vehicle carries
    ElementData.Length(10);
    for (int i = 0; i < 8; ++i)
        ElementData.Byte(ARGUMENT_INTEGER).Text("value" + std::to_string(i)).Int(i);
    ElementData.Byte(ARGUMENT_STRING).Text("owner").Text("Tommy_Vercetti");
    ElementData.Byte(ARGUMENT_ARRAY).Text("colours").Byte(4);
    for (int i = 0; i < 4; ++i)
        ElementData.Byte(ARGUMENT_INTEGER).Int(i * 17);

    CPayload Table; // 255 rows of 20 numbers: 5100 values
    Table.Byte(255);
    for (int iRow = 0; iRow < 255; ++iRow)
    {
        Table.Byte(ARGUMENT_ARRAY).Byte(20);
        for (int i = 0; i < 20; ++i)
            Table.Byte(ARGUMENT_INTEGER).Int(iRow * 20 + i);
    }

    CPayload Scores; // 5000 named numbers
    Scores.Length(5000);
    for (int i = 0; i < 5000; ++i)
    {
        char szKey[16];
        snprintf(szKey, sizeof(szKey), "player%04d", i);
        Scores.Byte(ARGUMENT_INTEGER).Text(szKey).Int(i);
    }

    CPayload BigText; // 4 MB of text costs what it weighs
    BigText.Byte(1).Byte(ARGUMENT_STRING).Text(std::string(4u << 20, 't'));

    const struct
    {
        const char* szWhat;
        uint8_t ucType;
        std::vector<uint8_t> Bytes;
        bool bDecodes;
    } Cases[] = {
        {"255 x 255 empty arrays", ARGUMENT_ARRAY, NestedEmpty.Bytes(), false},
        {"200000 five-byte map entries", ARGUMENT_MAP, TinyEntries.Bytes(), false},
        {"a 10-entry element-data map", ARGUMENT_MAP, ElementData.Bytes(), true},
        {"255 arrays of 20 integers", ARGUMENT_ARRAY, Table.Bytes(), true},
        {"a map of 5000 integers", ARGUMENT_MAP, Scores.Bytes(), true},
        {"a 4 MB string in an array", ARGUMENT_ARRAY, BigText.Bytes(), true},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Decodes(Case.ucType, Case.Bytes), Case.bDecodes)
            << Case.szWhat << ", " << Case.Bytes.size() << " bytes";
}

TEST(ArgumentDecodeBudget, ValuesDecodedFromOnePacketShareItsBudget)
{
    // 64 values of 255 empty arrays each: any one alone fits the budget of what remains of
    // the packet, all of them together do not.
    CLogCapture Log;
    CPayload Packet;
    for (int i = 0; i < 64; ++i)
        Packet.EmptyArrays(255);
    const std::vector<uint8_t> Bytes = Packet.Bytes();

    const auto DecodeAll = [&](bool bOneBudget)
    {
        Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Bytes.data(), Bytes.size()));
        std::optional<CArgumentDecodeBudget> PacketBudget;
        if (bOneBudget)
            PacketBudget.emplace(pStream.Get());
        int iDecoded = 0;
        while (pStream->Tell() < Bytes.size())
        {
            CArgumentArray Value;
            if (!Value.Read(pStream.Get()))
                break;
            ++iDecoded;
        }
        return iDecoded;
    };
    EXPECT_EQ(DecodeAll(false), 64);
    const int iWithinOneBudget = DecodeAll(true);
    EXPECT_GT(iWithinOneBudget, 0);
    EXPECT_LT(iWithinOneBudget, 64);
}

TEST(ArgumentDecodeBudget, GrowsWithTheInputUpToItsCap)
{
    EXPECT_EQ(CArgumentDecodeBudget::GetLimit(0), ARGUMENT_DECODE_BUDGET_BASE);
    EXPECT_EQ(CArgumentDecodeBudget::GetLimit(1000),
              ARGUMENT_DECODE_BUDGET_BASE + 1000 * ARGUMENT_DECODE_BUDGET_PER_BYTE);
    EXPECT_EQ(CArgumentDecodeBudget::GetLimit(32u << 20), ARGUMENT_DECODE_BUDGET_CAP);
    EXPECT_EQ(CArgumentDecodeBudget::GetLimit(UINT64_MAX), ARGUMENT_DECODE_BUDGET_CAP);
}
