// Raw-byte chunks. The range handed to ReadData has already been checked
// against the file's size, so the buffer is never larger than the data present.
#include "Engine/Data/DataChunk.h"

#include "Engine/Data/MipLevel.h"
#include "Engine/Data/TextureChunk.h"
#include "Engine/Streams/Stream.h"

#include <cstring>
#include <new>

namespace Lumen3D
{

bool CDataChunk::ReadData(Stream* pStream)
{
    return ReadBytes(pStream, 0);
}

// Clears the chunk first, so a failure leaves it empty. The buffer is every remaining stream byte
// plus uiExtra zeroed bytes outside m_uiSize: 10 bytes with uiExtra 2 allocate 12, bytes 10 and 11
// are zero, and the size is 10.
bool CDataChunk::ReadBytes(Stream* pStream, size_t uiExtra)
{
    m_pData.reset();
    m_uiSize = 0;
    uint64_t uiLength = pStream->GetLength() - pStream->Tell();
    if (uiLength == 0)
        return true;
    std::unique_ptr<uint8_t[]> pData(new (std::nothrow) uint8_t[uiLength + uiExtra]);
    if (!pData)
        return false;
    // A short read drops the buffer and fails, leaving the chunk empty.
    if (pStream->Read(pData.get(), uiLength) != uiLength)
        return false;
    memset(pData.get() + uiLength, 0, uiExtra);
    m_pData = std::move(pData);
    m_uiSize = uiLength;
    return true;
}

bool CDataChunk::WriteData(Stream* pStream)
{
    if (m_uiSize == 0)
        return true;
    return pStream->Write(m_pData.get(), m_uiSize) == m_uiSize;
}

bool CImageDataChunk::WriteData(Stream* pStream)
{
    // Only the raw-format texture case writes from the live texture, taking the mip level numbered
    // by this chunk's position among its siblings; otherwise the stored bytes go out.
    auto* pTextureChunk = dynamic_cast<CTextureChunk*>(GetParent());
    if (pTextureChunk == nullptr || pTextureChunk->m_usFormat != TEXTURE_FORMAT_RAW || !pTextureChunk->GetTexture())
        return CDataChunk::WriteData(pStream);
    const CMipLevel* pLevel = pTextureChunk->GetTexture()->GetMipLevel(GetIndex());
    if (pLevel == nullptr || pLevel->GetPixels() == nullptr)
        return true;
    size_t uiSize = pLevel->GetPixelSize();
    return pStream->Write(pLevel->GetPixels(), uiSize) == uiSize;
}

} // namespace Lumen3D
