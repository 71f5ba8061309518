/*
 * Fuzz target: texture levels. The first byte picks the level format (bit 0:
 * raw pixels, else PNG) and how many levels share the image (bits 1-2, plus
 * one); raw input then carries the width and height. The rest of the input is
 * the level data, wrapped in a well-formed chunk file so that every mutation
 * lands in the image decoder rather than in the chunk records around it.
 */
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "Engine/Data/ChunkFile.h"
#include "Engine/Data/TextureChunk.h"
#include "Support/ChunkFileBuilder.h"

#include <cstring>

namespace Lumen3D::Fuzz
{

void FuzzTextureChunk(const uint8_t* pData, size_t uiSize)
{
    if (uiSize < 1)
        return;
    const bool bRaw = pData[0] & 1;
    const size_t uiLevels = ((pData[0] >> 1) & 3) + 1;
    uint32_t uiWidth = 0, uiHeight = 0;
    size_t uiOffset = 1;
    if (bRaw)
    {
        if (uiSize < 9)
            return;
        memcpy(&uiWidth, pData + 1, 4);
        memcpy(&uiHeight, pData + 5, 4);
        uiOffset = 9;
    }

    std::string strHeader;
    LumenTest::AppendUInt16(strHeader, bRaw ? TEXTURE_FORMAT_RAW : TEXTURE_FORMAT_PNG);
    LumenTest::AppendUInt16(strHeader, 0);
    LumenTest::AppendUInt32(strHeader, uiWidth);
    LumenTest::AppendUInt32(strHeader, uiHeight);
    LumenTest::AppendUInt32(strHeader, 0);
    LumenTest::SChunkLayout TextureLayout{CHUNK_TEXTURE, "texture", strHeader, {}};
    std::string strLevel(reinterpret_cast<const char*>(pData + uiOffset), uiSize - uiOffset);
    for (size_t i = 0; i < uiLevels; ++i)
        TextureLayout.m_Children.push_back(LumenTest::SChunkLayout{CHUNK_IMAGEDATA, "", strLevel, {}});
    std::string strFile = LumenTest::PlainFile(LumenTest::EncodeBody(LumenTest::Root({TextureLayout}), 8));

    Strong<Stream> pInput = InputStream(strFile.data(), strFile.size());
    std::unique_ptr<CRootChunk> pRoot = LoadChunkFile(pInput.Get());
    FUZZ_CHECK(pRoot && pRoot->GetChildCount() == 1);
    auto* pTextureChunk = dynamic_cast<CTextureChunk*>(pRoot->GetChild(0));
    FUZZ_CHECK(pTextureChunk && pTextureChunk->GetTexture());
    Texture* pTexture = pTextureChunk->GetTexture();
    FUZZ_CHECK(pTexture->GetLevelCount() == uiLevels);
    for (size_t i = 0; i < uiLevels; ++i)
    {
        CMipLevel* pLevel = pTexture->GetMipLevel(i);
        FUZZ_CHECK(pLevel != nullptr);
        if (pLevel->GetPixelSize() == 0)
            continue;
        FUZZ_CHECK(pLevel->GetPixelSize() == pLevel->GetWidth() * pLevel->GetHeight() * 4);
        // Every decoded pixel must lie inside the level's own buffer.
        const uint8_t* pPixels = pLevel->Lock();
        volatile uint8_t ucSum = 0;
        for (size_t j = 0; j < pLevel->GetPixelSize(); j += 61)
            ucSum = static_cast<uint8_t>(ucSum + pPixels[j]);
        ucSum = static_cast<uint8_t>(ucSum + pPixels[pLevel->GetPixelSize() - 1]);
        pLevel->Unlock();
    }
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzTextureChunk)
