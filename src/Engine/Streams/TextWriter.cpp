// Text output; only UTF-8 text is ever written by the system.
#include "Engine/Streams/TextWriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Lumen3D
{

// Before the first write to an empty stream, the byte-order mark for the chosen encoding goes out,
// UTF-8's when the encoding is unset.
bool CTextWriter::Write(const char* szText, size_t uiLength)
{
    if (!m_pStream)
        return false;
    // GetLength seeks, so this check needs a seekable stream.
    if (m_pStream->Tell() == 0 && m_pStream->GetLength() == 0)
    {
        static const uint8_t UTF8[] = {0xEF, 0xBB, 0xBF};
        static const uint8_t UTF16BE[] = {0xFE, 0xFF}, UTF16LE[] = {0xFF, 0xFE};
        static const uint8_t UTF32BE[] = {0x00, 0x00, 0xFE, 0xFF}, UTF32LE[] = {0xFF, 0xFE, 0x00, 0x00};
        switch (m_eEncoding)
        {
        case TEXT_ENCODING_UTF16:
            m_pStream->Write(m_bBigEndian ? UTF16BE : UTF16LE, 2);
            break;
        case TEXT_ENCODING_UTF32:
            m_pStream->Write(m_bBigEndian ? UTF32BE : UTF32LE, 4);
            break;
        default:
            m_pStream->Write(UTF8, sizeof(UTF8));
            break;
        }
    }
    // Only UTF-8 or unset encodings write text; for UTF-16 or UTF-32 the mark is written and the
    // call returns false.
    if (m_eEncoding != TEXT_ENCODING_UTF8 && m_eEncoding != TEXT_ENCODING_UNKNOWN)
        return false;
    if (uiLength == 0)
        return true;
    return m_pStream->Write(szText, uiLength) == uiLength;
}

// Formats into a 4096-byte buffer; vsnprintf returns the full length it needed, so longer output
// is cut to 4095 bytes.
bool CTextWriter::Print(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    int iLength = vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    if (iLength < 0)
        return false;
    // Example: 5000 formatted characters give iLength 5000, and 4095 bytes are written.
    return Write(szBuffer, std::min<size_t>(iLength, sizeof(szBuffer) - 1));
}

} // namespace Lumen3D
