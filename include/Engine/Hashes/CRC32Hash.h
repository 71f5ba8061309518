/*
 * CRC-32 name keys. Resources, events, commands, mount points and archive
 * entries are all looked up by the CRC-32 of their name; HashName is the one
 * place such keys are made so that every table agrees on them.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Lumen3D
{

class CRC32Hash
{
public:
    /// Starts a fresh checksum.
    CRC32Hash() = default;

    /// Forgets everything added so far.
    void Reset() { m_uiState = 0xFFFFFFFFu; }

    /// Adds raw bytes, zero bytes included.
    void AddData(const void* pData, size_t uiSize);

    /// Adds a zero-terminated text; a null text adds nothing.
    void AddString(const char* szText, bool bCaseInsensitive);

    /// Adds at most uiLength bytes of a text, stopping early at a zero byte.
    void AddString(const char* szText, size_t uiLength, bool bCaseInsensitive);

    /// Same rule as AddString; UTF-8 text only has its ASCII letters folded.
    void AddUTF8String(const char* szText, size_t uiLength, bool bCaseInsensitive);

    /// The checksum of everything added; equals the common CRC-32 of those bytes.
    uint32_t GetKey() const { return ~m_uiState; }

    /// The key of a name: its bytes up to the first zero, optionally case-folded.
    static uint32_t HashName(std::string_view Name, bool bCaseInsensitive);

private:
    uint32_t m_uiState = 0xFFFFFFFFu;
};

/// The key of a name; shorthand for CRC32Hash::HashName.
inline uint32_t HashName(std::string_view Name, bool bCaseInsensitive)
{
    return CRC32Hash::HashName(Name, bCaseInsensitive);
}

} // namespace Lumen3D
