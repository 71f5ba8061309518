// Texture chunks: the header fields, then one mip level per image data child.
#include "Engine/Data/TextureChunk.h"

#include "Engine/Core/Context.h"
#include "Engine/Data/DataChunk.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"

#include <cstring>

namespace Lumen3D
{

namespace
{
// The first four bytes of the signature. LoadPNG is told that these were consumed before it reads.
const uint8_t PNG_SIGNATURE_START[4] = {0x89, 0x50, 0x4E, 0x47};
}

bool CTextureChunk::ReadData(Stream* pStream)
{
    // An empty header yields PNG format with zero dimensions instead of a read failure.
    if (pStream->GetLength() == 0)
    {
        m_usFormat = TEXTURE_FORMAT_PNG;
        m_usSecondField = 0;
        m_uiWidth = m_uiHeight = m_uiThirdField = 0;
        return true;
    }
    CBinaryReader Reader(pStream);
    // 16 bytes in a fixed order: two 16-bit fields, then three 32-bit fields, mirrored by
    // WriteData.
    return Reader.ReadUInt16(m_usFormat) && Reader.ReadUInt16(m_usSecondField) && Reader.ReadUInt32(m_uiWidth) &&
           Reader.ReadUInt32(m_uiHeight) && Reader.ReadUInt32(m_uiThirdField);
}

bool CTextureChunk::WriteData(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    return Writer.WriteUInt16(m_usFormat) && Writer.WriteUInt16(m_usSecondField) && Writer.WriteUInt32(m_uiWidth) &&
           Writer.WriteUInt32(m_uiHeight) && Writer.WriteUInt32(m_uiThirdField);
}

void CTextureChunk::Process()
{
    // One level per child, so level i always corresponds to child i; a skipped child leaves its
    // level empty.
    m_pTexture = Strong<Texture>::Adopt(new Texture(GetChildCount()));
    for (size_t i = 0; i < GetChildCount(); ++i)
    {
        auto* pChild = dynamic_cast<CDataChunk*>(GetChild(i));
        CMipLevel* pLevel = m_pTexture->GetMipLevel(i);
        if (pChild == nullptr || pChild->GetData() == nullptr)
            continue;

        if (m_usFormat == TEXTURE_FORMAT_PNG)
        {
            if (pChild->GetSize() < 4 || memcmp(pChild->GetData(), PNG_SIGNATURE_START, 4) != 0)
                continue;
            Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(pChild->GetData(), pChild->GetSize()));
            // Skips the signature bytes just compared, matching the png_set_sig_bytes count in the
            // decoder.
            pStream->Seek(4, SEEK_ORIGIN_SET);
            pLevel->LoadPNG(pStream.Get());
        }
        else if (m_usFormat == TEXTURE_FORMAT_RAW)
            LoadRawLevel(*pLevel, i, pChild->GetData(), pChild->GetSize());
        else if (Context* pContext = GetContext())
            pContext->LogError("Unknown texture format %d in texture %s!", m_usFormat, GetName().c_str());
    }
}

void CTextureChunk::LoadRawLevel(CMipLevel& Level, size_t uiIndex, const uint8_t* pData, size_t uiSize) const
{
    // Level i halves the base size i times. The guard avoids shifting a 32-bit value by its width
    // or more, which is undefined. Example: a 256 by 64 base at level 3 gives 32 by 8, which needs
    // 1024 bytes.
    size_t uiWidth = uiIndex < 32 ? m_uiWidth >> uiIndex : 0;
    size_t uiHeight = uiIndex < 32 ? m_uiHeight >> uiIndex : 0;
    // A child too short for its level is malformed: the level stays empty rather
    // than reading past the child or allocating what the file does not hold.
    if (uiWidth == 0 || uiHeight == 0 || uiWidth * uiHeight > uiSize / 4 || !Level.SetSize(uiWidth, uiHeight))
        return;
    uint8_t* pPixels = Level.Lock();
    // The earlier check ensures that the pixel size, width times height times 4, does not exceed
    // the child's size.
    memcpy(pPixels, pData, Level.GetPixelSize());
    Level.Unlock();
}

} // namespace Lumen3D
