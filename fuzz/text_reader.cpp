/*
 * Fuzz target: text and binary strings. The first byte picks how the rest is
 * consumed: by lines into a small fixed buffer, by lines of any length, by
 * characters, or as CBinaryReader length-prefixed strings. Text reading starts
 * with the byte-order mark, so UTF-16 and UTF-32 input is converted first.
 */
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/TextReader.h"

#include <cstring>
#include <string>

namespace Lumen3D::Fuzz
{

namespace
{

void ReadText(uint8_t ucMode, Stream* pInput)
{
    CTextReader Reader(pInput);
    Reader.DetermineEncoding();
    if (!Reader.Load())
        return;
    switch (ucMode)
    {
    case 0:
    {
        char szLine[32];
        size_t uiLength = 0;
        for (int i = 0; i < 100000 && Reader.ReadLine(szLine, sizeof(szLine), uiLength); ++i)
            FUZZ_CHECK(uiLength < sizeof(szLine) && strlen(szLine) <= uiLength);
        break;
    }
    case 1:
    {
        std::string strLine;
        for (int i = 0; i < 100000 && Reader.ReadLine(strLine); ++i)
            FUZZ_CHECK(strLine.find('\n') == std::string::npos);
        break;
    }
    default:
    {
        // The reader decodes lead bytes up to 0xF7 by their shape, as it always has, so a
        // character may lie above U+10FFFF but never beyond what four bytes can carry.
        uint32_t uiCharacter = 0;
        for (int i = 0; i < 100000 && Reader.ReadCharacter(uiCharacter); ++i)
            FUZZ_CHECK(uiCharacter <= 0x1FFFFF);
        (void)Reader.ReadAll();
        break;
    }
    }
}

void ReadBinaryStrings(Stream* pInput)
{
    CBinaryReader Reader(pInput);
    std::string str;
    for (int i = 0; i < 4096; ++i)
    {
        uint64_t uiBefore = pInput->Tell();
        bool bRead = (i & 1) ? Reader.ReadString(str, 64) : Reader.ReadString(str);
        if (!bRead)
            break;
        FUZZ_CHECK(str.size() <= pInput->Tell() - uiBefore);
        FUZZ_CHECK((i & 1) == 0 || str.size() <= 64);
    }
}

} // namespace

void FuzzTextReader(const uint8_t* pData, size_t uiSize)
{
    if (uiSize == 0)
        return;
    Strong<Stream> pInput = InputStream(pData + 1, uiSize - 1);
    uint8_t ucMode = pData[0] & 3;
    if (ucMode == 3)
        ReadBinaryStrings(pInput.Get());
    else
        ReadText(ucMode, pInput.Get());
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzTextReader)
