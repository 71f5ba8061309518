// Length prefixes and strings.
#include "Engine/Streams/BinaryWriter.h"

namespace Lumen3D
{

// Seven bits per byte, lowest group first, with the high bit set on every byte but the last; 300
// becomes AC 02, and anything up to 127 is one byte.
bool CBinaryWriter::WriteLength(uint32_t uiLength)
{
    while (uiLength > 127)
    {
        if (!WriteUInt8(static_cast<uint8_t>((uiLength & 0x7F) | 0x80)))
            return false;
        uiLength >>= 7;
    }
    return WriteUInt8(static_cast<uint8_t>(uiLength));
}

bool CBinaryWriter::WriteString(const char* pData, size_t uiLength)
{
    // Zero length or null data writes the lone prefix byte 0, which reads back as an empty string.
    if (uiLength == 0 || pData == nullptr)
        return WriteUInt8(0);
    if (!WriteLength(static_cast<uint32_t>(uiLength)))
        return false;
    return m_pStream->Write(pData, static_cast<uint32_t>(uiLength)) == static_cast<uint32_t>(uiLength);
}

bool CBinaryWriter::WriteBytes(const void* pData, size_t uiLength)
{
    // Zero bytes succeed without touching the stream.
    if (uiLength == 0)
        return true;
    return m_pStream->Write(pData, uiLength) == uiLength;
}

} // namespace Lumen3D
