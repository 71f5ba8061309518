// The length-prefixed encoding of strings and byte buffers. The buffer grows
// only as bytes arrive, so a prefix that claims more than the stream holds
// costs nothing.
#include "Engine/Script/ArgumentString.h"

#include "ArgumentCodec.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"

#include <limits>

namespace Lumen3D
{

template <uint8_t TYPE> bool TArgumentBuffer<TYPE>::Read(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    std::string strData;
    if (!Reader.ReadString(strData, ARGUMENT_MAX_STRING_LENGTH))
        return false;
    m_strData = std::move(strData);
    return true;
}

template <uint8_t TYPE> bool TArgumentBuffer<TYPE>::GetSize(size_t& uiSize) const
{
    if (m_strData.size() > std::numeric_limits<uint32_t>::max())
        return false;
    uiSize = GetLengthPrefixSize(m_strData.size()) + m_strData.size();
    return true;
}

template <uint8_t TYPE> bool TArgumentBuffer<TYPE>::Write(Stream* pStream) const
{
    // The prefix is 32 bits wide; a longer buffer has no encoding.
    if (m_strData.size() > std::numeric_limits<uint32_t>::max())
        return false;
    CBinaryWriter Writer(pStream);
    return Writer.WriteString(m_strData.data(), m_strData.size());
}

template class TArgumentBuffer<ARGUMENT_STRING>;
template class TArgumentBuffer<ARGUMENT_BYTES>;

CArgument* CArgumentString::Clone() const
{
    return WithResolver(new CArgumentString(GetData(), GetLength()));
}

CArgument* CArgumentBytes::Clone() const
{
    return WithResolver(new CArgumentBytes(GetData(), GetLength()));
}

} // namespace Lumen3D
