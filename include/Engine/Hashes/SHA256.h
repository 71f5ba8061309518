/*
 * SHA-256 (FIPS 180-4), used to derive the published names of client
 * resource files.
 */
#pragma once

#include "Engine/Hashes/BlockHash.h"

namespace Lumen3D
{

class CSHA256 : public CBlockHash<CSHA256, 32, true>
{
public:
    /// Starts a fresh digest.
    CSHA256() { Init(); }

private:
    friend class CBlockHash<CSHA256, 32, true>;

    void ResetState();
    void Transform(const uint8_t* pBlock);
    void WriteDigest(tDigest& aDigest) const;

    uint32_t m_auiState[8];
};

} // namespace Lumen3D
