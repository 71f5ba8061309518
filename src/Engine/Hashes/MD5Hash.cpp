/*
 * MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps,
 * little-endian words and bit count.
 */
#include "Engine/Hashes/MD5Hash.h"

#include <cstring>

namespace Lumen3D
{

namespace
{

// floor(abs(sin(i + 1)) * 2^32)
constexpr uint32_t g_auiMD5Sines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Step i uses the shift in row i / 16, column i % 4; step 17, for instance, uses row 1, column 1,
// which is 9.
constexpr uint8_t g_aucMD5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// uiBits here always comes from the shift table (4 to 23), never 0, where the right shift by 32
// would be undefined.
constexpr uint32_t RotateLeft(uint32_t uiValue, unsigned uiBits)
{
    return (uiValue << uiBits) | (uiValue >> (32 - uiBits));
}

} // namespace

// These are MD5's fixed starting words; they must be set before the first Transform, and each
// Transform adds into them.
void CMD5Hash::ResetState()
{
    m_auiState[0] = 0x67452301;
    m_auiState[1] = 0xEFCDAB89;
    m_auiState[2] = 0x98BADCFE;
    m_auiState[3] = 0x10325476;
}

void CMD5Hash::Transform(const uint8_t* pBlock)
{
    uint32_t auiWords[16];
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t* p = pBlock + i * 4;
        // MD5 reads the block as little-endian words: bytes 01 02 03 04 give 0x04030201.
        auiWords[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    uint32_t a = m_auiState[0], b = m_auiState[1], c = m_auiState[2], d = m_auiState[3];
    for (unsigned i = 0; i < 64; ++i)
    {
        const unsigned uiRound = i / 16;
        uint32_t f;
        unsigned g;
        switch (uiRound)
        {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        // Each round reads the sixteen words in its own order: step 17 takes word (5 * 17 + 1) %
        // 16, which is 6.
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        // Only b gets a new value each step; the other three rotate one place, which the next
        // lines do.
        const uint32_t uiNext = b + RotateLeft(a + f + g_auiMD5Sines[i] + auiWords[g], g_aucMD5Shifts[uiRound][i % 4]);
        a = d;
        d = c;
        c = b;
        b = uiNext;
    }
    // The block's result is added to the state rather than replacing it, chaining each block to
    // all earlier ones.
    m_auiState[0] += a;
    m_auiState[1] += b;
    m_auiState[2] += c;
    m_auiState[3] += d;
}

void CMD5Hash::WriteDigest(tDigest& aDigest) const
{
    // The digest writes each state word lowest byte first, so the start value 0x67452301 would
    // appear as 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            aDigest[i * 4 + j] = static_cast<uint8_t>(m_auiState[i] >> (8 * j));
}

} // namespace Lumen3D
