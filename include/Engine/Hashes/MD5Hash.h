/*
 * MD5 (RFC 1321), used to fingerprint game files for the client file check.
 * Not for anything that needs collision resistance.
 */
#pragma once

#include "Engine/Hashes/BlockHash.h"

namespace Lumen3D
{

class CMD5Hash : public CBlockHash<CMD5Hash, 16, false>
{
public:
    /// Starts a fresh digest.
    CMD5Hash() { Init(); }

private:
    friend class CBlockHash<CMD5Hash, 16, false>;

    void ResetState();
    void Transform(const uint8_t* pBlock);
    void WriteDigest(tDigest& aDigest) const;

    uint32_t m_auiState[4];
};

} // namespace Lumen3D
