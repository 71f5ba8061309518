/*
 * SHA-256 (FIPS 180-4), used to derive the published names of client
 * resource files.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Lumen3D
{

class CSHA256
{
public:
    static constexpr size_t DIGEST_SIZE = 32;
    using tDigest = std::array<uint8_t, DIGEST_SIZE>;

    /// Starts a fresh digest.
    CSHA256() { Init(); }

    /// Discards everything added so far.
    void Init();

    /// Adds bytes; any number of calls of any length give the same digest as one call.
    void Add(const void* pData, size_t uiSize);

    /// Completes the digest and re-initialises the object for another message.
    tDigest Finish();

    /// Finish, as 64 lower-case hex digits.
    std::string FinishHex();

    /// The digest of one buffer.
    static tDigest Digest(const void* pData, size_t uiSize);

private:
    void Transform(const uint8_t* pBlock);

    uint32_t m_auiState[8];
    uint64_t m_uiBitCount;
    uint8_t m_aucBuffer[64];
};

} // namespace Lumen3D
