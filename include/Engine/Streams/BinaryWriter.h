// CBinaryWriter: the little-endian binary encoding of every wire and file format.
// Strings and blobs carry a 7-bit-group length prefix.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"

#include <string_view>
#include <type_traits>

namespace Lumen3D
{

class CBinaryWriter
{
public:
    explicit CBinaryWriter(Stream* pStream) : m_pStream(pStream) {}

    /// Writes the bytes of a plain value (integers, floats, vectors, matrices) as they lie in memory.
    template <typename T> bool Write(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return m_pStream->Write(&value, sizeof(T)) != 0;
    }

    bool WriteUInt8(uint8_t v) { return Write(v); }
    bool WriteInt8(int8_t v) { return Write(v); }
    bool WriteUInt16(uint16_t v) { return Write(v); }
    bool WriteInt16(int16_t v) { return Write(v); }
    bool WriteUInt32(uint32_t v) { return Write(v); }
    bool WriteInt32(int32_t v) { return Write(v); }
    bool WriteUInt64(uint64_t v) { return Write(v); }
    bool WriteInt64(int64_t v) { return Write(v); }
    bool WriteSingle(float v) { return Write(v); }
    bool WriteDouble(double v) { return Write(v); }
    bool WriteBoolean(bool b) { return WriteUInt8(b ? 1 : 0); }

    /// Writes the 7-bit-group encoding of a length (1 to 5 bytes).
    bool WriteLength(uint32_t uiLength);
    /// Writes a length prefix and the bytes; an empty or null text is the single byte 0.
    bool WriteString(const char* pData, size_t uiLength);
    bool WriteString(std::string_view str) { return WriteString(str.data(), str.size()); }
    /// Writes raw bytes without a prefix; true when all were written.
    bool WriteBytes(const void* pData, size_t uiLength);

    Stream* GetStream() const { return m_pStream.Get(); }

private:
    Strong<Stream> m_pStream;
};

} // namespace Lumen3D
