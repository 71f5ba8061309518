/*
 * Table-driven reflected CRC-32 (polynomial 0xEDB88320), the variant zlib and
 * most file formats use, so keys can be checked against any common tool.
 */
#include "Engine/Hashes/CRC32Hash.h"

#include <array>

namespace Lumen3D
{

namespace
{

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> aTable{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t uiValue = i;
        for (int iBit = 0; iBit < 8; ++iBit)
            uiValue = (uiValue & 1) ? (uiValue >> 1) ^ 0xEDB88320u : uiValue >> 1;
        aTable[i] = uiValue;
    }
    return aTable;
}

constexpr std::array<uint32_t, 256> g_aCRC32Table = MakeTable();

// Only ASCII letters fold: locale-dependent tolower would make keys differ
// between machines, and bytes of UTF-8 sequences must pass through untouched.
constexpr uint8_t FoldCase(uint8_t ucByte)
{
    return (ucByte >= 'A' && ucByte <= 'Z') ? static_cast<uint8_t>(ucByte + ('a' - 'A')) : ucByte;
}

} // namespace

void CRC32Hash::AddData(const void* pData, size_t uiSize)
{
    if (pData == nullptr)
        return;
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    uint32_t uiState = m_uiState;
    for (size_t i = 0; i < uiSize; ++i)
        uiState = g_aCRC32Table[(uiState ^ pBytes[i]) & 0xFF] ^ (uiState >> 8);
    m_uiState = uiState;
}

void CRC32Hash::AddString(const char* szText, bool bCaseInsensitive)
{
    AddString(szText, SIZE_MAX, bCaseInsensitive);
}

void CRC32Hash::AddString(const char* szText, size_t uiLength, bool bCaseInsensitive)
{
    if (szText == nullptr)
        return;
    uint32_t uiState = m_uiState;
    for (size_t i = 0; i < uiLength && szText[i] != '\0'; ++i)
    {
        uint8_t ucByte = static_cast<uint8_t>(szText[i]);
        if (bCaseInsensitive)
            ucByte = FoldCase(ucByte);
        uiState = g_aCRC32Table[(uiState ^ ucByte) & 0xFF] ^ (uiState >> 8);
    }
    m_uiState = uiState;
}

void CRC32Hash::AddUTF8String(const char* szText, size_t uiLength, bool bCaseInsensitive)
{
    AddString(szText, uiLength, bCaseInsensitive);
}

uint32_t CRC32Hash::HashName(std::string_view Name, bool bCaseInsensitive)
{
    CRC32Hash Hash;
    Hash.AddString(Name.data(), Name.size(), bCaseInsensitive);
    return Hash.GetKey();
}

} // namespace Lumen3D
