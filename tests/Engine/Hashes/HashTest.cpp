/*
 * CRC-32, MD5 and SHA-256: published test vectors, then random data checked
 * against zlib and OpenSSL, fed in random chunk sizes so block boundaries are
 * crossed in every possible way.
 */
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Hashes/MD5Hash.h"
#include "Engine/Hashes/SHA256.h"

#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using namespace Lumen3D;

namespace
{

// Each byte becomes two lowercase hex digits, high nibble first (0x3A gives "3a"), which is the
// form FinishHex and the OpenSSL helper are compared in.
std::string ToHex(const uint8_t* pData, size_t uiSize)
{
    static const char szDigits[] = "0123456789abcdef";
    std::string strHex;
    for (size_t i = 0; i < uiSize; ++i)
    {
        strHex.push_back(szDigits[pData[i] >> 4]);
        strHex.push_back(szDigits[pData[i] & 15]);
    }
    return strHex;
}

std::vector<uint8_t> RandomBytes(std::mt19937& Random, size_t uiSize)
{
    // The seeded generator makes any failing size reproducible; each byte keeps only the low eight
    // bits of a 32-bit draw.
    std::vector<uint8_t> Bytes(uiSize);
    for (uint8_t& ucByte : Bytes)
        ucByte = static_cast<uint8_t>(Random());
    return Bytes;
}

// Sizes around the 64-byte block and the 56-byte padding limit, then random ones.
std::vector<size_t> InterestingSizes(std::mt19937& Random)
{
    // MD5 and SHA-256 append one 0x80 byte and an 8-byte length, so 55 is the longest tail that
    // still fits in one 64-byte block and 56 forces an extra block; 119 and 120 are the same edge
    // one block later.
    std::vector<size_t> Sizes = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
    for (int i = 0; i < 20; ++i)
        Sizes.push_back(Random() % 5000);
    return Sizes;
}

// Feeds the buffer to AddFn in random pieces.
template <typename AddFn> void AddInChunks(std::mt19937& Random, const std::vector<uint8_t>& Data, AddFn Add)
{
    size_t uiOffset = 0;
    while (uiOffset < Data.size())
    {
        // Pieces of 1 to 150 bytes, clipped to what is left; 150 is more than two blocks, so one
        // Add may cross several boundaries. Empty data never calls Add, which tests the hash of
        // nothing.
        size_t uiTake = 1 + Random() % 150;
        if (uiTake > Data.size() - uiOffset)
            uiTake = Data.size() - uiOffset;
        Add(Data.data() + uiOffset, uiTake);
        uiOffset += uiTake;
    }
}

std::string OpenSSLDigest(const EVP_MD* pType, const std::vector<uint8_t>& Data)
{
    uint8_t aucDigest[EVP_MAX_MD_SIZE];
    unsigned int uiSize = 0;
    // EVP_Digest returns 1 on success and sets uiSize to the digest length (16 for MD5, 32 for
    // SHA-256), so only that many bytes are turned to hex.
    EXPECT_EQ(EVP_Digest(Data.data(), Data.size(), aucDigest, &uiSize, pType, nullptr), 1);
    return ToHex(aucDigest, uiSize);
}

} // namespace

TEST(CRC32Hash, PublishedCheckValues)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789"; false asks for no case
    // folding.
    EXPECT_EQ(HashName("123456789", false), 0xCBF43926u);
    EXPECT_EQ(HashName("", false), 0u);
    // A fresh hash reports the same key as the empty string.
    EXPECT_EQ(CRC32Hash().GetKey(), 0u);
    const char szSquirrel[] = "Squirrel";
    // zlib's crc32 with a starting value of 0 is the reference the rest of this file uses.
    EXPECT_EQ(HashName("Squirrel", false), crc32(0, reinterpret_cast<const Bytef*>(szSquirrel), 8));
}

TEST(CRC32Hash, CaseFlagFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(HashName("GTA", true), HashName("gta", true));
    // Folding maps capitals to lower case, so the folded capitals equal the unfolded lower-case
    // text.
    EXPECT_EQ(HashName("GTA", true), HashName("gta", false));
    EXPECT_NE(HashName("GTA", false), HashName("gta", false));
    // Bytes of UTF-8 sequences and punctuation next to the letter range pass unchanged.
    EXPECT_EQ(HashName("\xC3\x84@[`{", true), HashName("\xC3\x84@[`{", false));
}

TEST(CRC32Hash, TextStopsAtLengthOrZeroByte)
{
    // Every case below must reduce to the hash of exactly "ab".
    const uint32_t uiAb = HashName("ab", false);
    struct
    {
        const char* szText;
        size_t uiLength;
    } aCases[] = {{"ab\0cd", 5}, {"abcd", 2}, {"ab", 100}};
    for (const auto& Case : aCases)
    {
        CRC32Hash Hash;
        Hash.AddString(Case.szText, Case.uiLength, false);
        EXPECT_EQ(Hash.GetKey(), uiAb) << Case.szText << " " << Case.uiLength;
        CRC32Hash Utf8;
        Utf8.AddUTF8String(Case.szText, Case.uiLength, false);
        EXPECT_EQ(Utf8.GetKey(), uiAb);
    }
    EXPECT_EQ(HashName(std::string_view("ab\0cd", 5), false), uiAb);

    CRC32Hash Whole;
    Whole.AddString("ab", false);
    // Null text adds nothing, with or without a length, so the key stays that of "ab".
    Whole.AddString(nullptr, true);
    Whole.AddString(nullptr, 10, true);
    Whole.AddUTF8String(nullptr, 10, true);
    EXPECT_EQ(Whole.GetKey(), uiAb);

    // Raw data, unlike text, keeps its zero bytes.
    CRC32Hash Data;
    Data.AddData("ab\0cd", 5);
    EXPECT_EQ(Data.GetKey(), crc32(0, reinterpret_cast<const Bytef*>("ab\0cd"), 5));
}

TEST(CRC32Hash, MatchesZlibOnRandomData)
{
    std::mt19937 Random(1234);
    for (size_t uiSize : InterestingSizes(Random))
    {
        const std::vector<uint8_t> Data = RandomBytes(Random, uiSize);
        CRC32Hash Hash;
        AddInChunks(Random, Data, [&](const uint8_t* p, size_t n) { Hash.AddData(p, n); });
        EXPECT_EQ(Hash.GetKey(), crc32(0, Data.data(), static_cast<uInt>(Data.size()))) << uiSize;
        // Reset must bring the key back to the empty value.
        Hash.Reset();
        EXPECT_EQ(Hash.GetKey(), 0u);
    }
}

TEST(CMD5Hash, Rfc1321Suite)
{
    const std::pair<const char*, const char*> aVectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One object serves every vector, so each FinishHex must clear the state; otherwise the second
    // vector would be hashed after the first's bytes.
    CMD5Hash Hash;
    for (const auto& [szText, szExpected] : aVectors)
    {
        Hash.Add(szText, std::strlen(szText));
        EXPECT_EQ(Hash.FinishHex(), szExpected) << szText; // Finish also readies the object for reuse
        // The one-shot Digest must agree with the incremental path.
        const CMD5Hash::tDigest aDigest = CMD5Hash::Digest(szText, std::strlen(szText));
        EXPECT_EQ(ToHex(aDigest.data(), aDigest.size()), szExpected);
    }
}

TEST(CMD5Hash, MatchesOpenSSLOnRandomData)
{
    std::mt19937 Random(5678);
    for (size_t uiSize : InterestingSizes(Random))
    {
        const std::vector<uint8_t> Data = RandomBytes(Random, uiSize);
        CMD5Hash Hash;
        AddInChunks(Random, Data, [&](const uint8_t* p, size_t n) { Hash.Add(p, n); });
        EXPECT_EQ(Hash.FinishHex(), OpenSSLDigest(EVP_md5(), Data)) << uiSize;
    }
}

TEST(CSHA256, Fips180Vectors)
{
    const std::pair<std::string, const char*> aVectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    // Reused across the vectors and then the million-byte run, relying on FinishHex to reset it
    // each time.
    CSHA256 Hash;
    for (const auto& [strText, szExpected] : aVectors)
    {
        Hash.Add(strText.data(), strText.size());
        EXPECT_EQ(Hash.FinishHex(), szExpected) << strText;
    }

    // One million 'a', added in pieces that never line up with a block.
    const std::string strChunk(999, 'a');
    // 1001 pieces of 999 bytes give 999999, plus one byte makes 1000000; since 999 = 15 * 64 + 39,
    // piece edges drift against the 64-byte blocks.
    for (int i = 0; i < 1001; ++i)
        Hash.Add(strChunk.data(), strChunk.size());
    Hash.Add(strChunk.data(), 1);
    EXPECT_EQ(Hash.FinishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CSHA256, MatchesOpenSSLOnRandomData)
{
    std::mt19937 Random(9012);
    for (size_t uiSize : InterestingSizes(Random))
    {
        const std::vector<uint8_t> Data = RandomBytes(Random, uiSize);
        CSHA256 Hash;
        AddInChunks(Random, Data, [&](const uint8_t* p, size_t n) { Hash.Add(p, n); });
        EXPECT_EQ(Hash.FinishHex(), OpenSSLDigest(EVP_sha256(), Data)) << uiSize;
        // The one-shot digest is checked against the same OpenSSL value as the chunked one.
        const CSHA256::tDigest aDigest = CSHA256::Digest(Data.data(), Data.size());
        EXPECT_EQ(ToHex(aDigest.data(), aDigest.size()), OpenSSLDigest(EVP_sha256(), Data));
    }
}
