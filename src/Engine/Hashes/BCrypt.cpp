/*
 * bcrypt: the expensive Blowfish key schedule published with OpenBSD, in its
 * "$2$" and "$2a$" forms, plus the password records built on it.
 */
#include "Engine/Hashes/BCrypt.h"

#include "Engine/Core/Error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace Lumen3D
{

namespace
{

#include "BlowfishPi.inc"

constexpr size_t BCRYPT_WORDS = 6; // "OrpheanBeholderScryDoubt" as six 32-bit words
constexpr size_t MAX_KEY_BYTES = 72;
constexpr size_t SALT_CHARS = 22;

constexpr char g_szBase64Alphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct tBlowfish
{
    uint32_t m_auiP[18];
    uint32_t m_auiS[4][256];
};

uint32_t BlowfishF(const tBlowfish& State, uint32_t uiValue)
{
    return ((State.m_auiS[0][uiValue >> 24] + State.m_auiS[1][(uiValue >> 16) & 0xFF]) ^
            State.m_auiS[2][(uiValue >> 8) & 0xFF]) +
           State.m_auiS[3][uiValue & 0xFF];
}

void BlowfishEncipher(const tBlowfish& State, uint32_t& uiLeft, uint32_t& uiRight)
{
    uint32_t uiL = uiLeft, uiR = uiRight;
    for (int i = 0; i < 16; i += 2)
    {
        uiL ^= State.m_auiP[i];
        uiR ^= BlowfishF(State, uiL);
        uiR ^= State.m_auiP[i + 1];
        uiL ^= BlowfishF(State, uiR);
    }
    uiL ^= State.m_auiP[16];
    uiR ^= State.m_auiP[17];
    uiLeft = uiR;
    uiRight = uiL;
}

// Reads the next four bytes of a cyclic byte stream as one big-endian word.
uint32_t StreamToWord(const uint8_t* pData, size_t uiSize, size_t& uiPosition)
{
    uint32_t uiWord = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (uiPosition >= uiSize)
            uiPosition = 0;
        uiWord = (uiWord << 8) | pData[uiPosition++];
    }
    return uiWord;
}

// Re-encrypts the whole P-array and S-boxes in chain; pData (if any) is mixed in
// as the salt of the expensive key schedule.
void BlowfishRekey(tBlowfish& State, const uint8_t* pData, size_t uiDataSize)
{
    size_t uiPosition = 0;
    uint32_t uiLeft = 0, uiRight = 0;
    auto Step = [&](uint32_t& uiOutLeft, uint32_t& uiOutRight)
    {
        if (pData != nullptr)
        {
            uiLeft ^= StreamToWord(pData, uiDataSize, uiPosition);
            uiRight ^= StreamToWord(pData, uiDataSize, uiPosition);
        }
        BlowfishEncipher(State, uiLeft, uiRight);
        uiOutLeft = uiLeft;
        uiOutRight = uiRight;
    };
    for (int i = 0; i < 18; i += 2)
        Step(State.m_auiP[i], State.m_auiP[i + 1]);
    for (int iBox = 0; iBox < 4; ++iBox)
        for (int i = 0; i < 256; i += 2)
            Step(State.m_auiS[iBox][i], State.m_auiS[iBox][i + 1]);
}

void BlowfishXorKey(tBlowfish& State, const uint8_t* pKey, size_t uiKeySize)
{
    size_t uiPosition = 0;
    for (int i = 0; i < 18; ++i)
        State.m_auiP[i] ^= StreamToWord(pKey, uiKeySize, uiPosition);
}

int Base64Value(char cChar)
{
    const char* pFound = (cChar == '\0') ? nullptr : std::strchr(g_szBase64Alphabet, cChar);
    return pFound ? static_cast<int>(pFound - g_szBase64Alphabet) : -1;
}

// Decodes the 22 salt characters into 16 bytes; false on a character outside the alphabet.
bool DecodeSalt(const char* szText, uint8_t (&aucSalt)[BCrypt::SALT_BYTES])
{
    int aiValues[SALT_CHARS];
    for (size_t i = 0; i < SALT_CHARS; ++i)
    {
        aiValues[i] = Base64Value(szText[i]);
        if (aiValues[i] < 0)
            return false;
    }
    size_t uiOut = 0;
    for (size_t i = 0; uiOut < BCrypt::SALT_BYTES; i += 4)
    {
        aucSalt[uiOut++] = static_cast<uint8_t>((aiValues[i] << 2) | ((aiValues[i + 1] & 0x30) >> 4));
        if (uiOut == BCrypt::SALT_BYTES)
            break;
        aucSalt[uiOut++] = static_cast<uint8_t>(((aiValues[i + 1] & 0x0F) << 4) | ((aiValues[i + 2] & 0x3C) >> 2));
        aucSalt[uiOut++] = static_cast<uint8_t>(((aiValues[i + 2] & 0x03) << 6) | aiValues[i + 3]);
    }
    return true;
}

bool WriteError(char* szOutput, size_t uiOutputSize)
{
    if (szOutput != nullptr && uiOutputSize >= 2)
    {
        szOutput[0] = ':';
        szOutput[1] = '\0';
    }
    else if (szOutput != nullptr && uiOutputSize == 1)
        szOutput[0] = '\0';
    return false;
}

} // namespace

namespace BCrypt
{

void encode_base64(char* szOutput, const uint8_t* pData, size_t uiCount)
{
    char* pOut = szOutput;
    const uint8_t* pEnd = pData + uiCount;
    while (pData < pEnd)
    {
        unsigned uiFirst = *pData++;
        *pOut++ = g_szBase64Alphabet[uiFirst >> 2];
        unsigned uiCarry = (uiFirst & 0x03) << 4;
        if (pData >= pEnd)
        {
            *pOut++ = g_szBase64Alphabet[uiCarry];
            break;
        }
        unsigned uiSecond = *pData++;
        *pOut++ = g_szBase64Alphabet[uiCarry | (uiSecond >> 4)];
        uiCarry = (uiSecond & 0x0F) << 2;
        if (pData >= pEnd)
        {
            *pOut++ = g_szBase64Alphabet[uiCarry];
            break;
        }
        unsigned uiThird = *pData++;
        *pOut++ = g_szBase64Alphabet[uiCarry | (uiThird >> 6)];
        *pOut++ = g_szBase64Alphabet[uiThird & 0x3F];
    }
    *pOut = '\0';
}

bool bcrypt(const char* szPassword, const char* szSalt, char* szOutput, size_t uiOutputSize)
{
    if (szOutput == nullptr || uiOutputSize < OUTPUT_SIZE || szSalt == nullptr)
        return WriteError(szOutput, uiOutputSize);
    if (szPassword == nullptr)
        szPassword = "";

    // Each test stops at the first zero byte, so a short salt is never read past its end.
    const char* p = szSalt;
    if (p[0] != '$' || p[1] == '\0' || p[1] > '2')
        return WriteError(szOutput, uiOutputSize);
    p += 2;
    char cMinor = 0;
    if (p[0] != '$')
    {
        if (p[0] != 'a')
            return WriteError(szOutput, uiOutputSize);
        cMinor = 'a';
        ++p;
        if (p[0] != '$')
            return WriteError(szOutput, uiOutputSize);
    }
    ++p;
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9' || p[2] != '$')
        return WriteError(szOutput, uiOutputSize);
    const unsigned uiCost = unsigned(p[0] - '0') * 10 + unsigned(p[1] - '0');
    if (uiCost < 4 || uiCost > 31)
        return WriteError(szOutput, uiOutputSize);
    p += 3;
    if (strnlen(p, SALT_CHARS) < SALT_CHARS)
        return WriteError(szOutput, uiOutputSize);

    uint8_t aucSalt[SALT_BYTES];
    if (!DecodeSalt(p, aucSalt))
        return WriteError(szOutput, uiOutputSize);

    // The "a" form keys with the terminating zero too, so "ab" differs from "abab".
    // Only the first 72 bytes of the cyclic key stream reach the P-array, so
    // capping the key length there changes nothing.
    size_t uiKeySize = strnlen(szPassword, MAX_KEY_BYTES) + (cMinor == 'a' ? 1 : 0);
    if (uiKeySize > MAX_KEY_BYTES)
        uiKeySize = MAX_KEY_BYTES;
    if (uiKeySize == 0)
        uiKeySize = 1; // the empty "$2$" key cycles over its terminator
    const uint8_t* pKey = reinterpret_cast<const uint8_t*>(szPassword);

    tBlowfish State;
    std::memcpy(State.m_auiP, g_aBlowfishInitP, sizeof(State.m_auiP));
    std::memcpy(State.m_auiS, g_aBlowfishInitS, sizeof(State.m_auiS));
    BlowfishXorKey(State, pKey, uiKeySize);
    BlowfishRekey(State, aucSalt, sizeof(aucSalt));
    const uint64_t uiRounds = uint64_t(1) << uiCost;
    for (uint64_t i = 0; i < uiRounds; ++i)
    {
        BlowfishXorKey(State, pKey, uiKeySize);
        BlowfishRekey(State, nullptr, 0);
        BlowfishXorKey(State, aucSalt, sizeof(aucSalt));
        BlowfishRekey(State, nullptr, 0);
    }

    static const uint8_t aucMagic[] = "OrpheanBeholderScryDoubt";
    uint32_t auiData[BCRYPT_WORDS];
    size_t uiPosition = 0;
    for (size_t i = 0; i < BCRYPT_WORDS; ++i)
        auiData[i] = StreamToWord(aucMagic, 4 * BCRYPT_WORDS, uiPosition);
    for (int iPass = 0; iPass < 64; ++iPass)
        for (size_t i = 0; i < BCRYPT_WORDS; i += 2)
            BlowfishEncipher(State, auiData[i], auiData[i + 1]);

    uint8_t aucCipher[4 * BCRYPT_WORDS];
    for (size_t i = 0; i < BCRYPT_WORDS; ++i)
    {
        aucCipher[4 * i + 0] = static_cast<uint8_t>(auiData[i] >> 24);
        aucCipher[4 * i + 1] = static_cast<uint8_t>(auiData[i] >> 16);
        aucCipher[4 * i + 2] = static_cast<uint8_t>(auiData[i] >> 8);
        aucCipher[4 * i + 3] = static_cast<uint8_t>(auiData[i]);
    }

    // "$2a$10$": at most seven characters, then 22 + 31 of base-64 and the terminator: 61.
    size_t uiUsed = 0;
    szOutput[uiUsed++] = '$';
    szOutput[uiUsed++] = '2';
    if (cMinor != 0)
        szOutput[uiUsed++] = cMinor;
    szOutput[uiUsed++] = '$';
    std::snprintf(szOutput + uiUsed, 4, "%2.2u$", uiCost);
    uiUsed += 3;
    encode_base64(szOutput + uiUsed, aucSalt, sizeof(aucSalt));
    uiUsed += SALT_CHARS;
    // The published form drops the last byte of the 24-byte result.
    encode_base64(szOutput + uiUsed, aucCipher, sizeof(aucCipher) - 1);

    OPENSSL_cleanse(&State, sizeof(State));
    OPENSSL_cleanse(auiData, sizeof(auiData));
    OPENSSL_cleanse(aucCipher, sizeof(aucCipher));
    OPENSSL_cleanse(aucSalt, sizeof(aucSalt));
    return true;
}

} // namespace BCrypt

bool CPasswordRecord::Verify(const char* szCandidate) const
{
    if (!IsSet() || m_cKind == 0)
        return false;
    char szStored[MAX_HASH_LENGTH + 2];
    szStored[0] = m_cKind;
    std::memcpy(szStored + 1, m_szHash, sizeof(m_szHash));
    szStored[sizeof(szStored) - 1] = '\0';
    return VerifyPassword(szCandidate, szStored);
}

bool MakePasswordRecord(const char* szPlain, CPasswordRecord& Record)
{
    if (szPlain == nullptr || szPlain[0] == '\0')
    {
        Record = CPasswordRecord();
        return true;
    }

    // A salt anyone could guess (rand() is seeded predictably) would let hashes be computed
    // ahead of time: without the generator there is no new record at all.
    uint8_t aucRandom[BCrypt::SALT_BYTES];
    if (RAND_bytes(aucRandom, sizeof(aucRandom)) != 1)
        return SetError("No random salt could be made for the password");

    char szSalt[32] = "$2a$";
    std::snprintf(szSalt + 4, 4, "%2.2u$", BCrypt::DEFAULT_COST);
    BCrypt::encode_base64(szSalt + 7, aucRandom, sizeof(aucRandom));
    OPENSSL_cleanse(aucRandom, sizeof(aucRandom));

    char szHash[BCrypt::OUTPUT_SIZE];
    if (!BCrypt::bcrypt(szPlain, szSalt, szHash, sizeof(szHash)))
        return SetError("The password could not be hashed"); // cannot happen with the salt made above

    const size_t uiLength = std::strlen(szHash);
    Record = CPasswordRecord();
    std::memcpy(Record.m_szHash, szHash, uiLength + 1);
    Record.m_cKind = 'b';
    Record.m_uiLength = uiLength + 1;
    return true;
}

bool VerifyPassword(const char* szCandidate, const char* szStored)
{
    if (szCandidate == nullptr || szStored == nullptr || szStored[0] != 'b')
        return false;
    const char* szHash = szStored + 1;
    if (strnlen(szHash, CPasswordRecord::MAX_HASH_LENGTH + 1) > CPasswordRecord::MAX_HASH_LENGTH)
        return false;

    // Shape: "$" version<= '2' ["a"] "$" two-digit cost "$" then salt and hash.
    const char* p = szHash;
    if (p[0] != '$' || p[1] == '\0' || p[1] > '2')
        return false;
    p += 2;
    if (p[0] == 'a')
        ++p;
    if (p[0] != '$')
        return false;
    ++p;
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9' || p[2] != '$')
        return false;
    const unsigned uiCost = unsigned(p[0] - '0') * 10 + unsigned(p[1] - '0');
    if (uiCost < 4 || uiCost > 30)
        return false;
    p += 3;
    if (strnlen(p, SALT_CHARS) < SALT_CHARS)
        return false;

    char szComputed[BCrypt::OUTPUT_SIZE];
    BCrypt::bcrypt(szCandidate, szHash, szComputed, sizeof(szComputed));

    const size_t uiComputed = std::strlen(szComputed);
    const size_t uiStored = std::strlen(szHash);
    bool bEqual = false;
    if (uiComputed == uiStored)
    {
        // Every byte is compared so the time taken says nothing about where they differ.
        unsigned char ucDiff = 0;
        for (size_t i = 0; i < uiStored; ++i)
            ucDiff |= static_cast<unsigned char>(szComputed[i] ^ szHash[i]);
        bEqual = (ucDiff == 0);
    }
    OPENSSL_cleanse(szComputed, sizeof(szComputed));
    return bEqual;
}

} // namespace Lumen3D
