// Byte-order-mark detection and conversion of UTF-16 and UTF-32 text to UTF-8.
#include "Engine/Streams/TextReader.h"

#include <algorithm>
#include <cstring>

namespace Lumen3D
{

// Encodes one code point in one to four bytes; values beyond U+10FFFF and surrogates become
// REPLACEMENT_CHARACTER first. Example: U+00E9 takes the two-byte branch, 0xC0 | (0xE9 >> 6) = C3
// and 0x80 | (0xE9 & 0x3F) = A9.
void AppendUTF8(std::string& str, uint32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = REPLACEMENT_CHARACTER;
    if (cp < 0x80)
        str += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        str += static_cast<char>(0xC0 | (cp >> 6));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        str += static_cast<char>(0xE0 | (cp >> 12));
        str += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        // The four-byte branch covers U+10000 and up, e.g. U+1F600 gives F0 9F 98 80.
        str += static_cast<char>(0xF0 | (cp >> 18));
        str += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        str += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads up to four bytes, picks the encoding from a byte-order mark (UTF-8 when there is none),
// then seeks back so only the mark stays consumed; it always returns true.
bool CTextReader::DetermineEncoding()
{
    uint8_t mark[4] = {};
    // Bytes that were not read stay zero, and each mark test needs a nonzero byte in any such
    // slot, so a short stream cannot match a mark by chance.
    size_t uiRead = m_pStream ? m_pStream->Read(mark, sizeof(mark)) : 0;
    size_t uiSkip = 0;
    m_bBigEndian = false;
    m_eEncoding = TEXT_ENCODING_UTF8;
    if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        uiSkip = 3;
    else if (mark[0] == 0xFF && mark[1] == 0xFE)
    {
        m_eEncoding = TEXT_ENCODING_UTF16;
        uiSkip = 2;
    }
    else if (mark[0] == 0xFE && mark[1] == 0xFF)
    {
        m_eEncoding = TEXT_ENCODING_UTF16;
        m_bBigEndian = true;
        uiSkip = 2;
    }
    else if (mark[0] == 0x00 && mark[1] == 0x00 && mark[2] == 0xFE && mark[3] == 0xFF)
    {
        m_eEncoding = TEXT_ENCODING_UTF32;
        m_bBigEndian = true;
        uiSkip = 4;
    }
    // Example: "ab" without a mark reads 2, skips 0 and seeks back 2; a UTF-8 mark followed by "x"
    // reads 4, skips 3 and seeks back 1.
    if (uiRead > uiSkip)
        m_pStream->Seek(-static_cast<int64_t>(uiRead - uiSkip), SEEK_ORIGIN_CUR);
    return true;
}

// Reads the whole rest of the stream and converts it to UTF-8 in m_strText. m_bLoaded is set
// first, so EnsureLoaded never retries, even after a failure.
bool CTextReader::Load()
{
    m_bLoaded = true;
    m_strText.clear();
    m_uiPosition = 0;
    if (!m_pStream)
        return false;
    std::string raw;
    char buffer[16384];
    for (;;)
    {
        size_t uiRead = m_pStream->Read(buffer, sizeof(buffer));
        if (uiRead == 0)
            break;
        raw.append(buffer, uiRead);
    }

    if (m_eEncoding == TEXT_ENCODING_UTF16)
    {
        m_strText.reserve(raw.size());
        auto unit = [&](size_t i) -> uint32_t
        {
            uint8_t a = static_cast<uint8_t>(raw[i]), b = static_cast<uint8_t>(raw[i + 1]);
            // The byte at i is the high byte for big-endian: bytes 00 41 give 0x0041 big-endian
            // and 0x4100 little-endian.
            return m_bBigEndian ? (a << 8 | b) : (b << 8 | a);
        };
        size_t uiUnits = raw.size() / 2; // an odd trailing byte is ignored
        for (size_t i = 0; i < uiUnits; ++i)
        {
            uint32_t cp = unit(i * 2);
            // A high surrogate followed by a low one joins into one code point; any other
            // surrogate passes alone and AppendUTF8 replaces it.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < uiUnits)
            {
                uint32_t low = unit((i + 1) * 2);
                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i
                    // then skips the low unit.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            AppendUTF8(m_strText, cp);
        }
    }
    else if (m_eEncoding == TEXT_ENCODING_UTF32)
    {
        m_strText.reserve(raw.size() / 2);
        // A trailing group shorter than four bytes is dropped.
        for (size_t i = 0; i + 4 <= raw.size(); i += 4)
        {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data() + i);
            uint32_t cp = m_bBigEndian ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                       : (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
            AppendUTF8(m_strText, cp);
        }
    }
    else
        m_strText = std::move(raw);
    return true;
}

// Loads on first use; the byte-order mark is only read when no encoding is set yet, so an encoding
// chosen beforehand skips detection.
bool CTextReader::EnsureLoaded()
{
    if (m_bLoaded)
        return true;
    if (m_eEncoding == TEXT_ENCODING_UNKNOWN)
        DetermineEncoding();
    return Load();
}

// Copies UTF-8 bytes, so a read can end inside a multi-byte character.
size_t CTextReader::Read(void* pBuffer, size_t uiSize)
{
    EnsureLoaded();
    if (m_uiPosition >= m_strText.size())
        return 0;
    size_t uiCount = std::min(uiSize, m_strText.size() - m_uiPosition);
    memcpy(pBuffer, m_strText.data() + m_uiPosition, uiCount);
    m_uiPosition += uiCount;
    return uiCount;
}

bool CTextReader::ReadCharacter(uint32_t& uiCharacter)
{
    EnsureLoaded();
    auto next = [&](uint8_t& uc)
    {
        if (m_uiPosition >= m_strText.size())
            return false;
        uc = static_cast<uint8_t>(m_strText[m_uiPosition++]);
        return true;
    };
    uint8_t uc;
    if (!next(uc))
        return false;
    if (uc < 0x80)
    {
        uiCharacter = uc;
        return true;
    }
    int iFollow;
    uint32_t uiValue, uiSmallest;
    // The lead byte gives the number of continuation bytes and the smallest value that length may
    // encode.
    if ((uc & 0xE0) == 0xC0)
        iFollow = 1, uiValue = uc & 0x1F, uiSmallest = 0x80;
    else if ((uc & 0xF0) == 0xE0)
        iFollow = 2, uiValue = uc & 0x0F, uiSmallest = 0x800;
    else if ((uc & 0xF8) == 0xF0)
        iFollow = 3, uiValue = uc & 0x07, uiSmallest = 0x10000;
    else
    {
        // A stray continuation byte or 0xF8..0xFF is one character of its own, the
        // replacement, so the caller never sees a value it did not get.
        uiCharacter = REPLACEMENT_CHARACTER;
        return true;
    }
    // A missing or non-continuation byte ends with false, and the bytes taken so far stay
    // consumed.
    while (iFollow-- > 0)
    {
        if (!next(uc) || (uc & 0xC0) != 0x80)
            return false;
        // Example: E2 82 AC gives 0x2, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        uiValue = (uiValue << 6) | (uc & 0x3F);
    }
    // An overlong form (C0 80 hiding a zero), a surrogate or a value beyond U+10FFFF is no character.
    if (uiValue < uiSmallest || uiValue > 0x10FFFF || (uiValue >= 0xD800 && uiValue <= 0xDFFF))
        uiValue = REPLACEMENT_CHARACTER;
    uiCharacter = uiValue;
    return true;
}

// Locates the next line without copying it and moves the position past its '\n'; a last line
// without '\n' runs to the end, and false comes only when nothing is left.
bool CTextReader::FindLine(size_t& uiStart, size_t& uiLength)
{
    EnsureLoaded();
    if (m_uiPosition >= m_strText.size())
        return false;
    uiStart = m_uiPosition;
    size_t uiEnd = m_strText.find('\n', uiStart);
    if (uiEnd == std::string::npos)
    {
        uiLength = m_strText.size() - uiStart;
        m_uiPosition = m_strText.size();
        return true;
    }
    m_uiPosition = uiEnd + 1;
    // A "\r\n" ending drops the '\r' too, so "ab\r\n" gives length 2; uiEnd > uiStart keeps an
    // empty line from looking before its start.
    if (uiEnd > uiStart && m_strText[uiEnd - 1] == '\r')
        --uiEnd;
    uiLength = uiEnd - uiStart;
    return true;
}

bool CTextReader::ReadLine(char* pBuffer, size_t uiSize, size_t& uiLength)
{
    if (uiSize == 0)
        return false;
    pBuffer[0] = '\0';
    size_t uiStart, uiLineLength;
    // A line longer than uiSize - 1 gives false with pBuffer holding "", but FindLine has already
    // moved past it, so the line is not read again; a 10-byte buffer takes up to 9 bytes.
    if (!FindLine(uiStart, uiLineLength) || uiLineLength > uiSize - 1)
        return false;
    memcpy(pBuffer, m_strText.data() + uiStart, uiLineLength);
    pBuffer[uiLineLength] = '\0';
    uiLength = uiLineLength;
    return true;
}

bool CTextReader::ReadLine(std::string& strLine)
{
    size_t uiStart, uiLength;
    if (!FindLine(uiStart, uiLength))
        return false;
    strLine.assign(m_strText, uiStart, uiLength);
    return true;
}

// Returns everything from the position on and leaves the reader at the end; empty when already
// there.
std::string CTextReader::ReadAll()
{
    EnsureLoaded();
    std::string strRest = m_uiPosition < m_strText.size() ? m_strText.substr(m_uiPosition) : std::string();
    m_uiPosition = m_strText.size();
    return strRest;
}

} // namespace Lumen3D
