/*
 * bcrypt password hashing and the stored password record. The join password
 * and the remote-console password are only ever kept as bcrypt hashes; the
 * plain text is hashed and forgotten.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

namespace BCrypt
{

/// Smallest output buffer bcrypt accepts: 60 characters and the terminator.
constexpr size_t OUTPUT_SIZE = 61;

/// Number of random salt bytes; they take 22 characters of bcrypt's base-64.
constexpr size_t SALT_BYTES = 16;

/// Cost used for new password records.
constexpr unsigned DEFAULT_COST = 10;

/// Hashes szPassword under the "$2$" or "$2a$" salt text; a bad salt writes ":" and returns false.
bool bcrypt(const char* szPassword, const char* szSalt, char* szOutput, size_t uiOutputSize = OUTPUT_SIZE);

/// bcrypt's base-64 (no padding, zero-terminated); szOutput needs 4 * ceil(count / 3) + 1 bytes.
void encode_base64(char* szOutput, const uint8_t* pData, size_t uiCount);

} // namespace BCrypt

/// A stored password: kind 'b' with a bcrypt hash, or kind 0 and length 0 when none is set.
struct CPasswordRecord
{
    static constexpr size_t MAX_HASH_LENGTH = 255;

    uint64_t m_uiLength = 0; // hash text length + 1; 0 when no password is set
    char m_cKind = 0;        // 'b' for bcrypt
    char m_szHash[MAX_HASH_LENGTH + 1] = {};

    /// Whether a password is set at all; callers treat an unset record as "no password".
    bool IsSet() const { return m_uiLength != 0; }

    /// Checks a candidate against this record; never true for an unset record.
    bool Verify(const char* szCandidate) const;
};

/// Makes the record for a plain password with a fresh random salt; empty or null gives the unset record.
/// False (record untouched, reason in the last-error text) when the random generator fails.
bool MakePasswordRecord(const char* szPlain, CPasswordRecord& Record);

/// Checks a candidate against stored text made of the kind byte followed by the hash text.
bool VerifyPassword(const char* szCandidate, const char* szStored);

} // namespace Lumen3D
