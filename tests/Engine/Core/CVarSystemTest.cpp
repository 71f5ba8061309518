/*
 * Console variables and rules: case rules of the two stores and packet 30's
 * body, byte for byte.
 */
#include "Engine/Core/CVarSystem.h"

#include "Engine/Core/ServerRules.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>

using namespace Lumen3D;

namespace
{

// Serialises the whole variable table into a growing stream. Returns exactly the bytes written,
// zero bytes included, so that tests can compare them byte for byte.
std::string PacketBody(const CVarSystem& CVars)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    EXPECT_TRUE(CVars.WritePacket(pStream.Get()));
    return std::string(reinterpret_cast<const char*>(pStream->GetData()), pStream->GetSize());
}

TEST(CVarSystemTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    CVarSystem CVars;
    // The name is looked up without regard to case; the spelling from the first Set is the one
    // stored.
    EXPECT_TRUE(CVars.Set("Trainers", "1"));
    CCVar* pVar = CVars.Find("trainers");
    ASSERT_NE(pVar, nullptr);
    EXPECT_EQ(pVar, CVars.Find("TRAINERS"));
    EXPECT_FALSE(pVar->m_bReadOnly);

    // Setting through the system still succeeds on a read-only variable. The value changes, but
    // the flag and the original spelling stay.
    pVar->m_bReadOnly = true; // as the configuration marks it
    EXPECT_TRUE(CVars.Set("TRAINERS", "0"));
    EXPECT_EQ(CVars.GetCount(), 1u);
    EXPECT_EQ(pVar->m_strName, "Trainers");
    EXPECT_EQ(pVar->m_strValue, "0");
    EXPECT_TRUE(pVar->m_bReadOnly);

    EXPECT_EQ(CVars.Find("trainer"), nullptr);
    // Names end at their first zero byte, like their key.
    EXPECT_EQ(CVars.Find(std::string_view("trainers\0junk", 13)), pVar);
}

TEST(CVarSystemTest, Packet30BodyIsTheCountThenSizedNameValueBlocks)
{
    // Layout: a two-byte count, then for each variable a varint block size, a varint name length,
    // the name, a varint value length and the value. Sizes below 128 take one byte.
    struct
    {
        const char* m_szCase;
        std::string m_strName;
        std::string m_strValue;
        std::string m_strExpected;
    } Cases[] = {
        {"short", "Trainers", "1",
         std::string("\x01\x00\x0B\x08Trainers\x01"
                     "1",
                     14)},
        {"empty value", "x", "", std::string("\x01\x00\x03\x01x\x00", 6)},
        // Block of 204 bytes: 1 + 1 for the name, 2 + 200 for the value.
        {"long value", "n", std::string(200, 'v'),
         std::string("\x01\x00\xCC\x01\x01n\xC8\x01", 8) + std::string(200, 'v')},
    };
    for (const auto& Case : Cases)
    {
        CVarSystem CVars;
        CVars.Set(Case.m_strName, Case.m_strValue);
        EXPECT_EQ(PacketBody(CVars), Case.m_strExpected) << Case.m_szCase;
    }

    // With no variables, only the zero count is written.
    EXPECT_EQ(PacketBody(CVarSystem()), std::string("\x00\x00", 2));

    // Two variables: the order is the table's own, so each block is looked for on its own.
    CVarSystem CVars;
    CVars.Set("a", "1");
    CVars.Set("bb", "22");
    std::string strBody = PacketBody(CVars);
    // The total is 2 bytes of count, plus 1 + 4 for the block of "a", plus 1 + 6 for the block of
    // "bb".
    ASSERT_EQ(strBody.size(), 2u + 1 + 4 + 1 + 6);
    EXPECT_EQ(strBody.substr(0, 2), std::string("\x02\x00", 2));
    EXPECT_NE(strBody.find(std::string("\x04\x01"
                                       "a\x01"
                                       "1",
                                       5)),
              std::string::npos);
    EXPECT_NE(strBody.find(std::string("\x06\x02"
                                       "bb\x02"
                                       "22",
                                       7)),
              std::string::npos);
}

TEST(ServerRulesTest, RulesKeepTheirOrderAndExactNames)
{
    // Rules are matched case-sensitively. Setting an existing name replaces its value but keeps
    // its first position, so "Version" stays first and "version" is a third, separate rule.
    CServerRules Rules;
    Rules.Set("Version", "1.7.2");
    Rules.Set("Mode", "race");
    Rules.Set("version", "x");
    Rules.Set("Version", "2.0");
    ASSERT_EQ(Rules.GetCount(), 3u);
    EXPECT_EQ(Rules.Get(0), CServerRules::tRule("Version", "2.0"));
    EXPECT_EQ(Rules.Get(1), CServerRules::tRule("Mode", "race"));
    EXPECT_EQ(Rules.Get(2), CServerRules::tRule("version", "x"));
    ASSERT_NE(Rules.Find("version"), nullptr);
    EXPECT_EQ(*Rules.Find("version"), "x");
    EXPECT_EQ(Rules.Find("VERSION"), nullptr);
}

} // namespace
