/*
 * CBlockHash: what MD5 and SHA-256 share. Both digest 64-byte blocks and end a
 * message with the same padding (a 0x80 byte, zeros, the bit count in eight
 * bytes); they differ only in their block transform, the byte order of that
 * count and of the digest. The derived class supplies ResetState, Transform
 * and WriteDigest.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Lumen3D
{

template <typename Derived, size_t DigestSize, bool bBigEndianLength> class CBlockHash
{
public:
    static constexpr size_t DIGEST_SIZE = DigestSize;
    static constexpr size_t BLOCK_SIZE = 64;
    using tDigest = std::array<uint8_t, DIGEST_SIZE>;

    /// Discards everything added so far.
    void Init()
    {
        static_cast<Derived*>(this)->ResetState();
        m_uiBitCount = 0;
        std::memset(m_aucBuffer, 0, sizeof(m_aucBuffer));
    }

    /// Adds bytes; any number of calls of any length give the same digest as one call.
    void Add(const void* pData, size_t uiSize)
    {
        if (pData == nullptr || uiSize == 0)
            return;
        const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
        size_t uiUsed = static_cast<size_t>((m_uiBitCount / 8) % BLOCK_SIZE);
        m_uiBitCount += static_cast<uint64_t>(uiSize) * 8;

        if (uiUsed != 0)
        {
            const size_t uiTake = (uiSize < BLOCK_SIZE - uiUsed) ? uiSize : BLOCK_SIZE - uiUsed;
            std::memcpy(m_aucBuffer + uiUsed, pBytes, uiTake);
            uiUsed += uiTake;
            pBytes += uiTake;
            uiSize -= uiTake;
            if (uiUsed < BLOCK_SIZE)
                return;
            static_cast<Derived*>(this)->Transform(m_aucBuffer);
        }
        while (uiSize >= BLOCK_SIZE)
        {
            static_cast<Derived*>(this)->Transform(pBytes);
            pBytes += BLOCK_SIZE;
            uiSize -= BLOCK_SIZE;
        }
        if (uiSize != 0)
            std::memcpy(m_aucBuffer, pBytes, uiSize);
    }

    /// Completes the digest and re-initialises the object for another message.
    tDigest Finish()
    {
        // The bit count is taken before padding, which must not count itself.
        const uint64_t uiBitCount = m_uiBitCount;
        uint8_t aucLength[8];
        for (int i = 0; i < 8; ++i)
            aucLength[i] = static_cast<uint8_t>(uiBitCount >> (bBigEndianLength ? 56 - 8 * i : 8 * i));

        static const uint8_t aucPadding[BLOCK_SIZE] = {0x80};
        const size_t uiUsed = static_cast<size_t>((uiBitCount / 8) % BLOCK_SIZE);
        Add(aucPadding, (uiUsed < 56) ? 56 - uiUsed : 120 - uiUsed);
        Add(aucLength, sizeof(aucLength));

        tDigest aDigest;
        static_cast<Derived*>(this)->WriteDigest(aDigest);
        Init();
        return aDigest;
    }

    /// Finish, as lower-case hex digits.
    std::string FinishHex()
    {
        static const char szDigits[] = "0123456789abcdef";
        const tDigest aDigest = Finish();
        std::string strHex;
        strHex.reserve(DIGEST_SIZE * 2);
        for (uint8_t ucByte : aDigest)
        {
            strHex.push_back(szDigits[ucByte >> 4]);
            strHex.push_back(szDigits[ucByte & 15]);
        }
        return strHex;
    }

    /// The digest of one buffer.
    static tDigest Digest(const void* pData, size_t uiSize)
    {
        Derived Hash;
        Hash.Add(pData, uiSize);
        return Hash.Finish();
    }

protected:
    CBlockHash() = default;

private:
    uint64_t m_uiBitCount = 0;
    uint8_t m_aucBuffer[BLOCK_SIZE] = {};
};

} // namespace Lumen3D
