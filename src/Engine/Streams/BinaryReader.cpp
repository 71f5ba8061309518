// Reading length-prefixed data from untrusted streams. Strings grow as their
// bytes actually arrive, so a prefix that claims gigabytes costs nothing when
// the data is not there.
#include "Engine/Streams/BinaryReader.h"

#include <algorithm>

namespace Lumen3D
{

bool CBinaryReader::ReadBoolean(bool& b)
{
    uint8_t uc;
    if (!ReadUInt8(uc))
        return false;
    b = uc != 0;
    return true;
}

bool CBinaryReader::ReadLength(uint32_t& uiLength)
{
    uint32_t uiValue = 0;
    for (int iShift = 0; iShift <= 28; iShift += 7)
    {
        uint8_t uc;
        if (m_pStream->Read(&uc, 1) != 1) // straight from the stream: every string of every packet comes here
            return false;
        uiValue |= static_cast<uint32_t>(uc & 0x7F) << iShift;
        if (!(uc & 0x80))
        {
            uiLength = uiValue;
            return true;
        }
    }
    return false; // a fifth group that still announces another
}

bool CBinaryReader::ReadString(std::string& str)
{
    return ReadString(str, UINT32_MAX);
}

bool CBinaryReader::ReadString(std::string& str, uint32_t uiMaxLength)
{
    uint32_t uiLength;
    if (!ReadLength(uiLength) || uiLength > uiMaxLength)
        return false;
    str.clear();
    constexpr size_t CHUNK = 64 * 1024;
    size_t uiRead = 0;
    while (uiRead < uiLength)
    {
        size_t uiWant = std::min<size_t>(CHUNK, uiLength - uiRead);
        str.resize(uiRead + uiWant);
        size_t uiGot = m_pStream->Read(str.data() + uiRead, uiWant);
        uiRead += uiGot;
        if (uiGot < uiWant)
        {
            str.resize(uiRead);
            return false;
        }
    }
    return true;
}

bool CBinaryReader::ReadBytes(void* pBuffer, size_t uiLength)
{
    if (uiLength == 0)
        return true;
    return m_pStream->Read(pBuffer, uiLength) == uiLength;
}

} // namespace Lumen3D
