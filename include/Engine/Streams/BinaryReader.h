// CBinaryReader: reads what CBinaryWriter writes. Input is untrusted: every read
// reports failure on a short stream and never reads or allocates past the data.
// A fixed-size read that fails leaves the caller's variable as it was, so a
// handler may fill a variable with its default and let an optional field
// override it.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"

#include <string>
#include <type_traits>

namespace Lumen3D
{

class CBinaryReader
{
public:
    explicit CBinaryReader(Stream* pStream) : m_pStream(pStream) {}

    /// Reads a plain value, all or nothing; false (value untouched) when the stream held fewer bytes.
    template <typename T> bool Read(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        // Read aside first: a stream that ends part-way has already copied what it had.
        T read;
        if (m_pStream->Read(&read, sizeof(T)) != sizeof(T))
            return false;
        value = read;
        return true;
    }

    bool ReadUInt8(uint8_t& v) { return Read(v); }
    bool ReadInt8(int8_t& v) { return Read(v); }
    bool ReadUInt16(uint16_t& v) { return Read(v); }
    bool ReadInt16(int16_t& v) { return Read(v); }
    bool ReadUInt32(uint32_t& v) { return Read(v); }
    bool ReadInt32(int32_t& v) { return Read(v); }
    bool ReadUInt64(uint64_t& v) { return Read(v); }
    bool ReadInt64(int64_t& v) { return Read(v); }
    bool ReadSingle(float& v) { return Read(v); }
    bool ReadDouble(double& v) { return Read(v); }
    /// Any non-zero byte reads as true.
    bool ReadBoolean(bool& b);

    /// Reads a 7-bit-group length; fails inside a truncated or over-long (sixth group) prefix.
    bool ReadLength(uint32_t& uiLength);
    /// Reads a prefixed string (which may hold NUL bytes); fails when fewer bytes arrive, leaving
    /// those that did in str (strings are read in place: they are on every packet's hot path).
    bool ReadString(std::string& str);
    /// Like ReadString, but refuses lengths above uiMaxLength before reading any data.
    bool ReadString(std::string& str, uint32_t uiMaxLength);
    /// Reads exactly uiLength raw bytes; after a failure the buffer holds whatever arrived.
    bool ReadBytes(void* pBuffer, size_t uiLength);

    Stream* GetStream() const { return m_pStream.Get(); }

private:
    Strong<Stream> m_pStream;
};

} // namespace Lumen3D
