// CTextWriter: writes UTF-8 text, beginning a new, empty stream with the byte-order mark.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"
#include "Engine/Streams/TextReader.h"

#include <string_view>

namespace Lumen3D
{

class CTextWriter
{
public:
    explicit CTextWriter(Stream* pStream, eTextEncoding eEncoding = TEXT_ENCODING_UTF8, bool bBigEndian = false)
        : m_eEncoding(eEncoding), m_bBigEndian(bBigEndian), m_pStream(pStream)
    {
    }

    /// Writes the mark when the stream is new and empty, then the text (UTF-8 writers only).
    bool Write(const char* szText, size_t uiLength);
    bool Write(std::string_view str) { return Write(str.data(), str.size()); }
    /// Formats (cut to 4095 characters) and writes.
    bool Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

private:
    eTextEncoding m_eEncoding;
    bool m_bBigEndian;
    Strong<Stream> m_pStream;
};

} // namespace Lumen3D
