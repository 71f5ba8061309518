/*
 * bcrypt and password records: output checked against libxcrypt's "$2a$" on
 * random passwords and salts, the salt-text rules, and the verification shape
 * checks that stored configuration text goes through.
 */
#include "Engine/Hashes/BCrypt.h"

#include "Support/FailingRandom.h"

#include <crypt.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>

using namespace Lumen3D;

namespace
{

std::string Hash(const char* szPassword, const std::string& strSalt)
{
    char szOut[BCrypt::OUTPUT_SIZE];
    BCrypt::bcrypt(szPassword, strSalt.c_str(), szOut, sizeof(szOut));
    return szOut;
}

std::string SystemHash(const std::string& strPassword, const std::string& strSalt)
{
    auto pData = std::make_unique<crypt_data>();
    const char* szResult = crypt_rn(strPassword.c_str(), strSalt.c_str(), pData.get(), sizeof(crypt_data));
    return szResult ? szResult : "(failed)";
}

std::string RandomSalt(std::mt19937& Random, unsigned uiCost, const char* szPrefix = "$2a$")
{
    uint8_t aucBytes[BCrypt::SALT_BYTES];
    for (uint8_t& ucByte : aucBytes)
        ucByte = static_cast<uint8_t>(Random());
    char szEncoded[32];
    BCrypt::encode_base64(szEncoded, aucBytes, sizeof(aucBytes));
    char szCost[8];
    std::snprintf(szCost, sizeof(szCost), "%02u$", uiCost);
    return std::string(szPrefix) + szCost + szEncoded;
}

std::string RandomPassword(std::mt19937& Random, size_t uiLength)
{
    std::string strPassword;
    for (size_t i = 0; i < uiLength; ++i)
        strPassword.push_back(static_cast<char>(1 + Random() % 255)); // any byte but the terminator
    return strPassword;
}

} // namespace

TEST(BCrypt, EncodeBase64)
{
    const uint8_t aucZero[16] = {};
    char szOut[32];
    BCrypt::encode_base64(szOut, aucZero, sizeof(aucZero));
    EXPECT_STREQ(szOut, std::string(22, '.').c_str());

    // Final groups of one and two bytes give two and three characters, most significant bits first.
    const uint8_t aucOnes[3] = {0xFF, 0xFF, 0xFF};
    const std::pair<size_t, const char*> aCases[] = {{0, ""}, {1, "9u"}, {2, "996"}, {3, "9999"}};
    for (const auto& [uiCount, szExpected] : aCases)
    {
        BCrypt::encode_base64(szOut, aucOnes, uiCount);
        EXPECT_STREQ(szOut, szExpected) << uiCount;
    }
}

TEST(BCrypt, MatchesLibxcrypt)
{
    // A published vector of the crypt_blowfish suite, then random passwords and salts.
    EXPECT_EQ(Hash("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC."),
              "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW");

    std::mt19937 Random(42);
    const size_t auiLengths[] = {0, 1, 7, 71, 72, 73, 100};
    for (size_t uiLength : auiLengths)
    {
        const std::string strPassword = RandomPassword(Random, uiLength);
        const std::string strSalt = RandomSalt(Random, 4 + Random() % 2);
        const std::string strOurs = Hash(strPassword.c_str(), strSalt);
        EXPECT_EQ(strOurs.size(), 60u);
        EXPECT_EQ(strOurs, SystemHash(strPassword, strSalt)) << "password length " << uiLength;
        // A whole stored hash serves as salt text: the characters after the salt are ignored.
        EXPECT_EQ(Hash(strPassword.c_str(), strOurs), strOurs);
    }
}

TEST(BCrypt, NoMinorFormKeysWithoutTerminator)
{
    std::mt19937 Random(7);
    const std::string strSalt = RandomSalt(Random, 4, "$2$");
    const std::string strHash = Hash("ab", strSalt);
    ASSERT_EQ(strHash.size(), 59u);
    EXPECT_EQ(strHash.compare(0, 6, "$2$04$"), 0);

    // The key cycles, so without a terminator "ab" and "abab" are one key...
    EXPECT_EQ(Hash("abab", strSalt), strHash);
    // ...while the "a" form tells them apart.
    const std::string strSaltA = "$2a" + strSalt.substr(2);
    EXPECT_NE(Hash("ab", strSaltA), Hash("abab", strSaltA));

    // At 72 bytes the terminator no longer fits, so both forms use the same key.
    const std::string strLong = RandomPassword(Random, 72);
    EXPECT_EQ(Hash(strLong.c_str(), strSalt).substr(6), SystemHash(strLong, strSaltA).substr(7));
}

TEST(BCrypt, BadSaltTextGivesColon)
{
    const std::string strSaltChars = "CCCCCCCCCCCCCCCCCCCCC.";
    const std::string aBadSalts[] = {
        "",
        "$",
        "$2",
        "$2a",
        "2a$05$" + strSaltChars,
        "$3a$05$" + strSaltChars,
        "$2b$05$" + strSaltChars,
        "$2y$05$" + strSaltChars,
        "$2a$5$" + strSaltChars,
        "$2a$05" + strSaltChars,
        "$2a$0x$" + strSaltChars,
        "$2a$03$" + strSaltChars,
        "$2a$32$" + strSaltChars,
        "$2a$99$" + strSaltChars,
        "$2a$05$" + strSaltChars.substr(0, 21),
        "$2a$05$CCCCCCCCCC!CCCCCCCCCC.",
    };
    for (const std::string& strSalt : aBadSalts)
    {
        char szOut[BCrypt::OUTPUT_SIZE];
        EXPECT_FALSE(BCrypt::bcrypt("password", strSalt.c_str(), szOut, sizeof(szOut))) << strSalt;
        EXPECT_STREQ(szOut, ":") << strSalt;
    }
    char szSmall[BCrypt::OUTPUT_SIZE - 1];
    EXPECT_FALSE(BCrypt::bcrypt("password", ("$2a$04$" + strSaltChars).c_str(), szSmall, sizeof(szSmall)));
    EXPECT_STREQ(szSmall, ":");
}

TEST(PasswordRecord, SamePasswordTwiceGivesDifferentHashesThatBothVerify)
{
    CPasswordRecord First, Second;
    ASSERT_TRUE(MakePasswordRecord("hunter2", First));
    ASSERT_TRUE(MakePasswordRecord("hunter2", Second));
    for (const CPasswordRecord* pRecord : {&First, &Second})
    {
        EXPECT_EQ(pRecord->m_cKind, 'b');
        EXPECT_EQ(pRecord->m_uiLength, std::strlen(pRecord->m_szHash) + 1);
        EXPECT_EQ(std::string(pRecord->m_szHash).compare(0, 7, "$2a$10$"), 0);
        EXPECT_EQ(std::strstr(pRecord->m_szHash, "hunter2"), nullptr);
        EXPECT_TRUE(pRecord->Verify("hunter2"));
        EXPECT_FALSE(pRecord->Verify("hunter3"));
        EXPECT_FALSE(pRecord->Verify(nullptr));
    }
    EXPECT_STRNE(First.m_szHash, Second.m_szHash);
    EXPECT_TRUE(VerifyPassword("hunter2", (std::string("b") + First.m_szHash).c_str()));
}

TEST(PasswordRecord, NoRecordIsMadeWithoutTheRandomGenerator)
{
    CPasswordRecord Record;
    ASSERT_TRUE(MakePasswordRecord("before", Record));
    LumenTest::CFailingRandom Failing;
    EXPECT_FALSE(MakePasswordRecord("hunter2", Record)) << "a guessable salt is no salt";
    EXPECT_TRUE(Record.Verify("before"));
}

TEST(PasswordRecord, EmptyPasswordIsUnset)
{
    for (const char* szPlain : {"", static_cast<const char*>(nullptr)})
    {
        CPasswordRecord Record;
        ASSERT_TRUE(MakePasswordRecord("set before", Record));
        ASSERT_TRUE(MakePasswordRecord(szPlain, Record));
        EXPECT_FALSE(Record.IsSet());
        EXPECT_EQ(Record.m_cKind, 0);
        EXPECT_FALSE(Record.Verify(""));
    }
}

TEST(PasswordRecord, VerifyChecksShape)
{
    const std::string strSalt04 = "$2a$04$abcdefghijklmnopqrstuu";
    const std::string strHash04 = Hash("secret", strSalt04);
    const std::string strHashNoMinor = Hash("secret", "$2$04$abcdefghijklmnopqrstuu");
    ASSERT_EQ(strHash04.size(), 60u);

    // A low cost verifies like the default one, and so does the form without a minor letter.
    EXPECT_TRUE(VerifyPassword("secret", ("b" + strHash04).c_str()));
    EXPECT_TRUE(VerifyPassword("secret", ("b" + strHashNoMinor).c_str()));
    EXPECT_FALSE(VerifyPassword("Secret", ("b" + strHash04).c_str()));

    std::string strMinorB = strHash04;
    strMinorB[2] = 'b';
    std::string strCost31 = strHash04;
    strCost31.replace(4, 2, "31");
    std::string strCost03 = strHash04;
    strCost03.replace(4, 2, "03");
    std::string strVersion3 = strHash04;
    strVersion3[1] = '3';
    std::string strBitFlip = strHash04;
    strBitFlip[40] = (strBitFlip[40] == 'A') ? 'B' : 'A';
    const std::string aBadStored[] = {
        "",
        strHash04,       // no kind byte
        "x" + strHash04, // unknown kind
        std::string(1, '\0') + strHash04,
        "b" + strMinorB, // libxcrypt would accept "$2b$", stored text must not
        "b" + strCost31,
        "b" + strCost03,
        "b" + strVersion3,
        "b" + strHash04.substr(0, 28), // 21 characters after the cost
        "b" + strHash04.substr(0, 59), // the hash shortened by one
        "b" + strHash04 + "x",
        "b" + strBitFlip,
        "b$2a$04",
        "b$",
    };
    for (const std::string& strStored : aBadStored)
        EXPECT_FALSE(VerifyPassword("secret", strStored.c_str())) << strStored;
    EXPECT_FALSE(VerifyPassword(nullptr, ("b" + strHash04).c_str()));
    EXPECT_FALSE(VerifyPassword("secret", nullptr));
}
