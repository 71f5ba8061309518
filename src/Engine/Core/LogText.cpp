// Escaping outside text for the log. Valid UTF-8 is kept, so names in other
// scripts stay readable; what a terminal or a log reader would act on is
// written out instead, and the log stays valid UTF-8 whatever arrived.
#include "Engine/Core/LogText.h"

#include <cstdint>

namespace Lumen3D
{

namespace
{

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void AppendByteEscape(std::string& strOut, uint8_t uc)
{
    strOut += "\\x";
    strOut += HEX_DIGITS[uc >> 4];
    strOut += HEX_DIGITS[uc & 0x0F];
}

void AppendCodePointEscape(std::string& strOut, uint32_t uiCodePoint)
{
    strOut += "\\u";
    for (int iShift = 12; iShift >= 0; iShift -= 4)
        strOut += HEX_DIGITS[(uiCodePoint >> iShift) & 0x0F];
}

// Characters that are valid but act on the display: C1 controls (U+009B is a
// terminal's CSI), line and paragraph separators, and the marks, embeddings,
// overrides and isolates that reverse the order in which a line reads.
bool IsDisplayControl(uint32_t uiCodePoint)
{
    return (uiCodePoint >= 0x80 && uiCodePoint <= 0x9F) || uiCodePoint == 0x200E || uiCodePoint == 0x200F ||
           (uiCodePoint >= 0x2028 && uiCodePoint <= 0x202E) || (uiCodePoint >= 0x2066 && uiCodePoint <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at the start of Text (2 to 4) and its
// code point, or 0 when the lead byte starts none (overlong forms and surrogates included).
size_t DecodeSequence(std::string_view Text, uint32_t& uiCodePoint)
{
    const uint8_t ucLead = static_cast<uint8_t>(Text[0]);
    size_t uiLength;
    uint32_t uiSmallest;
    if ((ucLead & 0xE0) == 0xC0)
        uiLength = 2, uiCodePoint = ucLead & 0x1F, uiSmallest = 0x80;
    else if ((ucLead & 0xF0) == 0xE0)
        uiLength = 3, uiCodePoint = ucLead & 0x0F, uiSmallest = 0x800;
    else if ((ucLead & 0xF8) == 0xF0)
        uiLength = 4, uiCodePoint = ucLead & 0x07, uiSmallest = 0x10000;
    else
        return 0;
    if (Text.size() < uiLength)
        return 0;
    for (size_t i = 1; i < uiLength; ++i)
    {
        const uint8_t uc = static_cast<uint8_t>(Text[i]);
        if ((uc & 0xC0) != 0x80)
            return 0;
        uiCodePoint = (uiCodePoint << 6) | (uc & 0x3F);
    }
    if (uiCodePoint < uiSmallest || uiCodePoint > 0x10FFFF || (uiCodePoint >= 0xD800 && uiCodePoint <= 0xDFFF))
        return 0;
    return uiLength;
}

} // namespace

std::string EscapeLogText(std::string_view Text)
{
    std::string strOut;
    strOut.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size())
    {
        const uint8_t uc = static_cast<uint8_t>(Text[i]);
        if (uc >= 0x20 && uc < 0x7F)
        {
            if (uc == '\\')
                strOut += '\\';
            strOut += static_cast<char>(uc);
            ++i;
            continue;
        }
        if (uc < 0x80)
        {
            switch (uc)
            {
            case '\r':
                strOut += "\\r";
                break;
            case '\n':
                strOut += "\\n";
                break;
            case '\t':
                strOut += "\\t";
                break;
            default:
                AppendByteEscape(strOut, uc); // the other controls and DEL
                break;
            }
            ++i;
            continue;
        }
        uint32_t uiCodePoint = 0;
        const size_t uiLength = DecodeSequence(Text.substr(i), uiCodePoint);
        if (uiLength == 0)
        {
            // Not UTF-8: the byte alone is escaped and the next one looked at afresh.
            AppendByteEscape(strOut, uc);
            ++i;
            continue;
        }
        if (IsDisplayControl(uiCodePoint))
            AppendCodePointEscape(strOut, uiCodePoint);
        else
            strOut.append(Text.substr(i, uiLength));
        i += uiLength;
    }
    return strOut;
}

} // namespace Lumen3D
