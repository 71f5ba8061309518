/*
 * Chunks that carry raw bytes: plain data (also every chunk of a kind the
 * registry does not know, so unknown data survives a read), image data (one
 * mip level of a texture) and history text, which keeps a terminating zero.
 */
#pragma once

#include "Engine/Data/Chunk.h"

#include <memory>

namespace Lumen3D
{

class CDataChunk : public CChunk
{
public:
    explicit CDataChunk(uint32_t uiType = CHUNK_DATA) : CChunk(uiType) {}

    /// Takes the whole data range; fails when the stream delivers fewer bytes than the range holds.
    bool ReadData(Stream* pStream) override;
    /// Writes the stored bytes (nothing for an empty chunk).
    bool WriteData(Stream* pStream) override;

    /// The stored bytes; null when the chunk is empty.
    const uint8_t* GetData() const { return m_pData.get(); }
    size_t GetSize() const { return m_uiSize; }

protected:
    /// Reads the range into a buffer with uiExtra zero bytes after the data.
    bool ReadBytes(Stream* pStream, size_t uiExtra);

private:
    std::unique_ptr<uint8_t[]> m_pData;
    size_t m_uiSize = 0;
};

/// One mip level of a texture chunk; its index among its siblings is the level.
class CImageDataChunk : public CDataChunk
{
public:
    CImageDataChunk() : CDataChunk(CHUNK_IMAGEDATA) {}

    /// Under a raw-pixel texture, writes the level's pixels from the texture; else the stored bytes.
    bool WriteData(Stream* pStream) override;
};

/// Raw bytes followed in memory by a zero byte, so they can be used as text.
class CHistoryChunk : public CDataChunk
{
public:
    CHistoryChunk() : CDataChunk(CHUNK_HISTORY) {}

    bool ReadData(Stream* pStream) override { return ReadBytes(pStream, 1); }
};

} // namespace Lumen3D
