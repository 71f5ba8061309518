// The length-prefixed script values: strings and byte buffers. Both may hold
// zero bytes; a string keeps a terminating zero after its bytes so it can be
// handed to C text functions, a byte buffer is only its bytes.
#pragma once

#include "Engine/Script/Argument.h"

#include <string>
#include <string_view>

namespace Lumen3D
{

/// Shared payload of strings and byte buffers: a 7-bit length prefix, then the bytes.
template <uint8_t TYPE> class TArgumentBuffer : public CArgument
{
public:
    TArgumentBuffer() : CArgument(TYPE) {}
    TArgumentBuffer(const void* pData, size_t uiLength) : CArgument(TYPE) { Set(pData, uiLength); }

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& uiSize) const override;
    bool Write(Stream* pStream) const override;

    /// Replaces the bytes with a copy of these.
    void Set(const void* pData, size_t uiLength)
    {
        if (pData == nullptr || uiLength == 0)
            m_strData.clear();
        else
            m_strData.assign(static_cast<const char*>(pData), uiLength);
    }
    const char* GetData() const { return m_strData.c_str(); }
    size_t GetLength() const { return m_strData.size(); }
    std::string_view GetView() const { return m_strData; }

protected:
    std::string m_strData;
};

class CArgumentString final : public TArgumentBuffer<ARGUMENT_STRING>
{
public:
    using TArgumentBuffer::TArgumentBuffer;
    explicit CArgumentString(std::string_view str) : TArgumentBuffer(str.data(), str.size()) {}

    /// Replaces the text with a copy of these bytes.
    void SetString(const char* pData, size_t uiLength) { Set(pData, uiLength); }
    /// The text, zero-terminated after its last byte.
    const char* GetString() const { return GetData(); }
    CArgument* Clone() const override;
};

class CArgumentBytes final : public TArgumentBuffer<ARGUMENT_BYTES>
{
public:
    using TArgumentBuffer::TArgumentBuffer;
    CArgument* Clone() const override;
};

extern template class TArgumentBuffer<ARGUMENT_STRING>;
extern template class TArgumentBuffer<ARGUMENT_BYTES>;

} // namespace Lumen3D
