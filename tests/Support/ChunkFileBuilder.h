// Builds binary chunk files byte by byte, independently of the reader under
// test, so tests can make well-formed, truncated and hostile files alike.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace LumenTest
{

/// One chunk record: its type id, name, data bytes and children.
struct SChunkLayout
{
    uint32_t m_uiType = 0;
    std::string m_strName;
    std::string m_strData;
    std::vector<SChunkLayout> m_Children;
};

inline void AppendUInt16(std::string& str, uint16_t us)
{
    str += static_cast<char>(us & 0xFF);
    str += static_cast<char>(us >> 8);
}

inline void AppendUInt32(std::string& str, uint32_t ui)
{
    for (int i = 0; i < 4; ++i)
        str += static_cast<char>((ui >> (8 * i)) & 0xFF);
}

/// The 7-bit-group length prefix.
inline void AppendLength(std::string& str, uint32_t uiLength)
{
    while (uiLength > 127)
    {
        str += static_cast<char>((uiLength & 0x7F) | 0x80);
        uiLength >>= 7;
    }
    str += static_cast<char>(uiLength);
}

inline void AppendString(std::string& str, const std::string& strText)
{
    AppendLength(str, static_cast<uint32_t>(strText.size()));
    str += strText;
}

/// The data of an element chunk: the text, then a map of string attributes.
inline std::string ElementData(const std::string& strText, const std::map<std::string, std::string>& Attributes = {})
{
    std::string str;
    AppendString(str, strText);
    AppendLength(str, static_cast<uint32_t>(Attributes.size()));
    for (const auto& [strKey, strValue] : Attributes)
    {
        str += static_cast<char>(2); // string tag
        AppendString(str, strKey);
        AppendString(str, strValue);
    }
    return str;
}

inline SChunkLayout Element(const std::string& strName, const std::string& strText = "",
                          const std::map<std::string, std::string>& Attributes = {},
                          std::vector<SChunkLayout> Children = {})
{
    return SChunkLayout{93, strName, ElementData(strText, Attributes), std::move(Children)};
}

/// One record (without its type id) in the layout of the given version.
inline std::string EncodeRecord(const SChunkLayout& Chunk, uint32_t uiVersion)
{
    std::string str;
    if (uiVersion == 6)
    {
        // Header size covers the name with its one-byte prefix plus two spare bytes.
        AppendUInt16(str, static_cast<uint16_t>(Chunk.m_strName.size() + 1 + 2));
        AppendString(str, Chunk.m_strName);
        str += "\xAA\xBB";
        // Section size: the data size field, the data and three spare bytes.
        AppendUInt32(str, static_cast<uint32_t>(4 + Chunk.m_strData.size() + 3));
        AppendUInt32(str, static_cast<uint32_t>(Chunk.m_strData.size()));
        str += Chunk.m_strData;
        str += "\x01\x02\x03";
        AppendUInt16(str, static_cast<uint16_t>(Chunk.m_Children.size()));
    }
    else
    {
        AppendString(str, Chunk.m_strName);
        AppendUInt32(str, static_cast<uint32_t>(Chunk.m_strData.size()));
        str += Chunk.m_strData;
        AppendUInt32(str, static_cast<uint32_t>(Chunk.m_Children.size()));
    }
    for (const SChunkLayout& Child : Chunk.m_Children)
    {
        AppendUInt32(str, Child.m_uiType);
        str += EncodeRecord(Child, uiVersion);
    }
    return str;
}

/// The body: the top chunk's type id, then its record.
inline std::string EncodeBody(const SChunkLayout& Root, uint32_t uiVersion)
{
    std::string str;
    AppendUInt32(str, Root.m_uiType);
    return str + EncodeRecord(Root, uiVersion);
}

/// The header for a body form and version (with the ignored field from version 8 on).
inline std::string FileHeader(uint8_t ucForm, uint32_t uiVersion)
{
    std::string str = "ZAZ";
    str += static_cast<char>(ucForm);
    AppendUInt32(str, uiVersion);
    if (uiVersion >= 8)
        AppendUInt32(str, 0xDEADBEEF);
    return str;
}

inline std::string PlainFile(const std::string& strBody, uint32_t uiVersion = 8)
{
    return FileHeader(0xFF, uiVersion) + strBody;
}

inline std::string Compress(const std::string& strData)
{
    uLongf uiSize = compressBound(static_cast<uLong>(strData.size()));
    std::string strOut(uiSize, '\0');
    compress(reinterpret_cast<Bytef*>(strOut.data()), &uiSize, reinterpret_cast<const Bytef*>(strData.data()),
             static_cast<uLong>(strData.size()));
    strOut.resize(uiSize);
    return strOut;
}

/// A compressed file; the announced inflated size can be forced to test lying headers.
inline std::string CompressedFile(const std::string& strBody, uint32_t uiVersion = 8, int64_t iAnnouncedSize = -1)
{
    std::string strCompressed = Compress(strBody);
    std::string str = FileHeader(0x5A, uiVersion);
    AppendUInt32(str,
                 iAnnouncedSize < 0 ? static_cast<uint32_t>(strBody.size()) : static_cast<uint32_t>(iAnnouncedSize));
    AppendUInt32(str, static_cast<uint32_t>(strCompressed.size()));
    AppendUInt32(str, 0);
    return str + strCompressed;
}

/// A root chunk holding the given children, as the body of a file.
inline SChunkLayout Root(std::vector<SChunkLayout> Children)
{
    return SChunkLayout{0, "", "", std::move(Children)};
}

} // namespace LumenTest
