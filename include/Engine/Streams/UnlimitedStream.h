// CUnlimitedStream: a growable memory stream whose first 4096 bytes live inside
// the object, so building a typical packet allocates nothing beyond the stream.
#pragma once

#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

class CUnlimitedStream : public Stream
{
public:
    static constexpr size_t INLINE_CAPACITY = 4096;

    CUnlimitedStream() = default;
    ~CUnlimitedStream() override;

    size_t Read(void* pBuffer, size_t uiSize) override;
    /// Grows the storage as needed; returns uiSize, or 0 if memory ran out.
    size_t Write(const void* pData, size_t uiSize) override;
    /// A position beyond the end extends the stream; the gap reads as zeros.
    bool Seek(int64_t iOffset, int iOrigin) override;
    uint64_t Tell() override { return m_uiPosition; }
    uint64_t GetLength() override { return m_uiLength; }

    uint8_t* GetData() { return m_pBuffer; }
    const uint8_t* GetData() const { return m_pBuffer; }
    size_t GetCapacity() const { return m_uiCapacity; }
    size_t GetSize() const { return m_uiLength; }

private:
    bool Reserve(uint64_t uiNeeded);

    uint8_t m_Inline[INLINE_CAPACITY];
    uint8_t* m_pBuffer = m_Inline;
    size_t m_uiCapacity = INLINE_CAPACITY;
    size_t m_uiLength = 0;
    size_t m_uiPosition = 0;
};

} // namespace Lumen3D
