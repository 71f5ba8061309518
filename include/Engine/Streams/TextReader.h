// CTextReader: reads a text stream whatever its byte-order mark, converting it
// to UTF-8 in memory on first use, then hands out bytes, characters and lines.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"

#include <string>

namespace Lumen3D
{

/// What text decoding gives for bytes that are no character (U+FFFD).
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

enum eTextEncoding
{
    TEXT_ENCODING_UNKNOWN = -1,
    TEXT_ENCODING_UTF8 = 1,
    TEXT_ENCODING_UTF16 = 2,
    TEXT_ENCODING_UTF32 = 3,
};

class CTextReader
{
public:
    /// Reads text starting at the stream's current position.
    explicit CTextReader(Stream* pStream) : m_pStream(pStream) {}

    /// Reads the byte-order mark (if any) and leaves the stream just past it.
    bool DetermineEncoding();
    /// Converts everything from the current position to the end into UTF-8.
    bool Load();

    /// Copies up to uiSize bytes of the converted text.
    size_t Read(void* pBuffer, size_t uiSize);
    /// Decodes one UTF-8 character; false at the end of the text or on a broken sequence. A stray
    /// byte, an overlong form, a surrogate or a value beyond U+10FFFF reads as REPLACEMENT_CHARACTER.
    bool ReadCharacter(uint32_t& uiCharacter);
    /// Reads one line without its CR LF / LF into a buffer of uiSize bytes (NUL-terminated).
    /// False at the end of the text, or when the line does not fit (the line is skipped).
    bool ReadLine(char* pBuffer, size_t uiSize, size_t& uiLength);
    /// Reads one line of any length; false at the end of the text.
    bool ReadLine(std::string& strLine);
    /// The rest of the converted text.
    std::string ReadAll();

    eTextEncoding GetEncoding() const { return m_eEncoding; }
    bool IsBigEndian() const { return m_bBigEndian; }

private:
    bool EnsureLoaded();
    bool FindLine(size_t& uiStart, size_t& uiLength);

    eTextEncoding m_eEncoding = TEXT_ENCODING_UNKNOWN;
    bool m_bBigEndian = false;
    bool m_bLoaded = false;
    Strong<Stream> m_pStream;
    size_t m_uiPosition = 0;
    std::string m_strText;
};

/// Appends the UTF-8 form of a code point (invalid ones become U+FFFD).
void AppendUTF8(std::string& str, uint32_t uiCodePoint);

} // namespace Lumen3D
