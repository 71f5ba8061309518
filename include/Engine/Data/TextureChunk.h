/*
 * CTextureChunk: a texture inside a chunk file. Its children are image data
 * chunks, one per mip level; once read it builds the Texture from them,
 * decoding PNG images or copying raw pixels.
 */
#pragma once

#include "Engine/Data/Chunk.h"
#include "Engine/Data/Texture.h"
#include "Engine/Objects/Strong.h"

namespace Lumen3D
{

enum eTextureFormat : uint16_t
{
    TEXTURE_FORMAT_PNG = 0, // every level is a PNG image
    TEXTURE_FORMAT_RAW = 1, // every level is raw 32-bit pixels
};

class CTextureChunk : public CChunk
{
public:
    CTextureChunk() : CChunk(CHUNK_TEXTURE) {}

    /// Reads the five header fields; an empty range makes them all 0.
    bool ReadData(Stream* pStream) override;
    /// Writes the five header fields.
    bool WriteData(Stream* pStream) override;
    /// Builds the texture from the image data children.
    void Process() override;

    /// The texture built by the last Process (null before).
    Texture* GetTexture() const { return m_pTexture.Get(); }

    uint16_t m_usFormat = TEXTURE_FORMAT_RAW;
    uint16_t m_usSecondField = 0; // not used by the server, carried along
    uint32_t m_uiWidth = 0;       // of level 0, for raw pixels
    uint32_t m_uiHeight = 0;
    uint32_t m_uiThirdField = 0; // not used by the server, carried along

private:
    void LoadRawLevel(CMipLevel& Level, size_t uiIndex, const uint8_t* pData, size_t uiSize) const;

    Strong<Texture> m_pTexture;
};

} // namespace Lumen3D
