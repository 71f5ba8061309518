/*
 * SHA-256 as FIPS 180-4 defines it: 64-byte blocks, a 64-word message
 * schedule, big-endian words and bit count.
 */
#include "Engine/Hashes/SHA256.h"

#include <cstring>

namespace Lumen3D
{

namespace
{

// Fractional parts of the cube roots of the first 64 primes.
constexpr uint32_t g_auiSHA256Constants[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// Every call in this file passes a count from 2 to 25; the left shift by 32 - uiBits needs a count
// from 1 to 31 to stay defined in C++.
constexpr uint32_t RotateRight(uint32_t uiValue, unsigned uiBits)
{
    return (uiValue >> uiBits) | (uiValue << (32 - uiBits));
}

} // namespace

// Transform adds each block's result into m_auiState, so these eight words must be in place before
// the first block of every message.
void CSHA256::ResetState()
{
    // Fractional parts of the square roots of the first 8 primes.
    static constexpr uint32_t auiInitial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                               0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    std::memcpy(m_auiState, auiInitial, sizeof(m_auiState));
}

// Reads exactly 64 bytes from pBlock and folds them into m_auiState; every sum wraps modulo 2^32
// through unsigned arithmetic.
void CSHA256::Transform(const uint8_t* pBlock)
{
    uint32_t auiSchedule[64];
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t* p = pBlock + i * 4;
        // Big-endian load: the bytes 0x12 0x34 0x56 0x78 give the word 0x12345678, whatever the
        // host byte order.
        auiSchedule[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    for (int i = 16; i < 64; ++i)
    {
        const uint32_t s0 =
            RotateRight(auiSchedule[i - 15], 7) ^ RotateRight(auiSchedule[i - 15], 18) ^ (auiSchedule[i - 15] >> 3);
        const uint32_t s1 =
            RotateRight(auiSchedule[i - 2], 17) ^ RotateRight(auiSchedule[i - 2], 19) ^ (auiSchedule[i - 2] >> 10);
        // Each later word mixes four earlier ones (16, 15, 7 and 2 back), so words 16 to 63 must
        // be filled in increasing order.
        auiSchedule[i] = auiSchedule[i - 16] + s0 + auiSchedule[i - 7] + s1;
    }

    uint32_t a = m_auiState[0], b = m_auiState[1], c = m_auiState[2], d = m_auiState[3];
    uint32_t e = m_auiState[4], f = m_auiState[5], g = m_auiState[6], h = m_auiState[7];
    for (int i = 0; i < 64; ++i)
    {
        const uint32_t S1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        // Takes each bit from f where e has a 1 and from g where e has a 0.
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + S1 + ch + g_auiSHA256Constants[i] + auiSchedule[i];
        const uint32_t S0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        // Each result bit is the value that at least two of a, b and c share.
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The round results are added to the state from before the block, not stored over it.
    m_auiState[0] += a;
    m_auiState[1] += b;
    m_auiState[2] += c;
    m_auiState[3] += d;
    m_auiState[4] += e;
    m_auiState[5] += f;
    m_auiState[6] += g;
    m_auiState[7] += h;
}

void CSHA256::WriteDigest(tDigest& aDigest) const
{
    // Writes the state as it stands, most significant byte of each word first, so 0x11223344
    // becomes 11 22 33 44; no padding or length is added here, so only blocks already passed to
    // Transform count.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            aDigest[i * 4 + j] = static_cast<uint8_t>(m_auiState[i] >> (24 - 8 * j));
}

} // namespace Lumen3D
