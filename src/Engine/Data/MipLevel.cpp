// Mip levels and PNG decoding. libpng reports errors by longjmp, so everything
// that calls into it lives in one function without C++ objects; a damaged image
// only leaves the level empty.
#include "Engine/Data/MipLevel.h"

#include "Engine/Core/Assert.h"
#include "Engine/Streams/Stream.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>

namespace Lumen3D
{

namespace
{

// libpng calls this for every read it needs. A short read raises png_error, which reaches OnError
// and longjmps back into DecodeImage, so a truncated stream ends as a failed decode rather than as
// partial pixels.
void ReadFromStream(png_structp pPNG, png_bytep pData, size_t uiLength)
{
    auto* pStream = static_cast<Stream*>(png_get_io_ptr(pPNG));
    if (pStream->Read(pData, uiLength) != uiLength)
        png_error(pPNG, "truncated image");
}

// libpng requires that an error handler never returns. png_longjmp jumps to the setjmp in
// DecodeImage, which then returns false.
void OnError(png_structp pPNG, png_const_charp)
{
    png_longjmp(pPNG, 1);
}

// Warnings are swallowed; only errors stop the decode.
void OnWarning(png_structp, png_const_charp) {}

// What the decoder hands back; the rows belong to libpng's info structure.
struct SDecodedImage
{
    png_uint_32 m_uiWidth;
    png_uint_32 m_uiHeight;
    int m_iColourType;
    int m_iBitDepth;
    size_t m_uiRowBytes;
    png_bytepp m_ppRows;
};

// Every libpng call that can fail is confined here because a longjmp skips destructors. The setjmp
// branch returns false whenever OnError fires, and the fields of pImage written so far are then
// ignored. The stream must already be four bytes past its start, which png_set_sig_bytes tells
// libpng. The transforms strip 16-bit samples to 8, unpack 1, 2 and 4-bit samples, expand palettes
// and transparency chunks, and swap RGB to BGR.
bool DecodeImage(png_structp pPNG, png_infop pInfo, Stream* pStream, SDecodedImage* pImage)
{
    if (setjmp(png_jmpbuf(pPNG)))
        return false;
    png_set_read_fn(pPNG, pStream, ReadFromStream);
    png_set_sig_bytes(pPNG, 4);
    png_set_user_limits(pPNG, CMipLevel::MAX_DIMENSION, CMipLevel::MAX_DIMENSION);
    png_read_png(pPNG, pInfo, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR,
                 nullptr);
    pImage->m_uiWidth = png_get_image_width(pPNG, pInfo);
    pImage->m_uiHeight = png_get_image_height(pPNG, pInfo);
    pImage->m_iColourType = png_get_color_type(pPNG, pInfo);
    pImage->m_iBitDepth = png_get_bit_depth(pPNG, pInfo);
    pImage->m_uiRowBytes = png_get_rowbytes(pPNG, pInfo);
    pImage->m_ppRows = png_get_rows(pPNG, pInfo);
    return true;
}

// Returns 0 for any colour type that the transforms should not leave, such as a palette, and
// LoadPNG rejects 0.
int ChannelCount(int iColourType)
{
    switch (iColourType)
    {
    case PNG_COLOR_TYPE_GRAY:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// Clears first, so a failed call always leaves the level empty. The dimension check bounds the
// product before it is computed. For example, 256 by 128 gives 131072 bytes, zero-filled. A zero
// width or height allocates nothing and leaves the pixels null.
bool CMipLevel::SetSize(size_t uiWidth, size_t uiHeight)
{
    Clear();
    if (uiWidth > MAX_DIMENSION || uiHeight > MAX_DIMENSION)
        return false;
    size_t uiSize = uiWidth * uiHeight * 4;
    if (uiSize != 0)
    {
        m_pPixels.reset(new (std::nothrow) uint8_t[uiSize]());
        if (!m_pPixels)
            return false;
    }
    m_uiWidth = uiWidth;
    m_uiHeight = uiHeight;
    m_uiPixelSize = uiSize;
    return true;
}

// Freeing the pixels while a caller still holds a pointer from Lock would leave that pointer
// dangling, hence the assertion.
void CMipLevel::Clear()
{
    LASSERT(m_iLockCount == 0);
    m_pPixels.reset();
    m_uiWidth = m_uiHeight = m_uiPixelSize = 0;
    m_bHasAlpha = false;
}

// Returns null for an empty level; each call must be paired with Unlock.
uint8_t* CMipLevel::Lock()
{
    ++m_iLockCount;
    return m_pPixels.get();
}

void CMipLevel::Unlock()
{
    // The assertion is compiled out in some builds, so the guard keeps the count from going below
    // zero.
    LASSERT(m_iLockCount > 0);
    if (m_iLockCount > 0)
        --m_iLockCount;
}

bool CMipLevel::CopyFrom(const CMipLevel& Other)
{
    // Without this check, SetSize would clear the source before copying it.
    if (&Other == this)
        return true;
    if (!SetSize(Other.m_uiWidth, Other.m_uiHeight))
        return false;
    // A zero-size level has no buffer to copy.
    if (m_uiPixelSize != 0)
        memcpy(m_pPixels.get(), Other.m_pPixels.get(), m_uiPixelSize);
    m_bHasAlpha = Other.m_bHasAlpha;
    return true;
}

bool CMipLevel::LoadPNG(Stream* pStream)
{
    Clear();
    png_structp pPNG = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (pPNG == nullptr)
        return false;
    png_infop pInfo = png_create_info_struct(pPNG);
    if (pInfo == nullptr)
    {
        png_destroy_read_struct(&pPNG, nullptr, nullptr);
        return false;
    }

    // Value-initialised, so reading the fields after a failed decode is defined; bResult is
    // already false in that case.
    SDecodedImage Image{};
    bool bResult = DecodeImage(pPNG, pInfo, pStream, &Image);
    int iChannels = ChannelCount(Image.m_iColourType);
    // The transforms leave 8-bit samples; anything else would not fit the layout below.
    bResult = bResult && iChannels != 0 && Image.m_iBitDepth == 8 && Image.m_ppRows != nullptr &&
              Image.m_uiRowBytes >= static_cast<size_t>(Image.m_uiWidth) * iChannels &&
              SetSize(Image.m_uiWidth, Image.m_uiHeight);
    // Worked example: an image 10 pixels wide with RGBA needs at least 40 row bytes before any row
    // is read.
    if (bResult)
    {
        // After PNG_TRANSFORM_EXPAND, a palette with transparency arrives as four channels, so it
        // counts as having alpha here.
        m_bHasAlpha = iChannels == 2 || iChannels == 4;
        uint8_t* pOut = m_pPixels.get();
        // pIn steps by the source channel count while pOut always steps by 4. This turns every
        // layout into 4-byte pixels.
        for (png_uint_32 y = 0; y < Image.m_uiHeight; ++y)
        {
            const uint8_t* pIn = Image.m_ppRows[y];
            for (png_uint_32 x = 0; x < Image.m_uiWidth; ++x, pIn += iChannels, pOut += 4)
            {
                switch (iChannels)
                {
                case 1: // grey
                    pOut[0] = pOut[1] = pOut[2] = pIn[0];
                    pOut[3] = 255;
                    break;
                case 2: // grey, alpha
                    pOut[0] = pOut[1] = pOut[2] = pIn[0];
                    pOut[3] = pIn[1];
                    break;
                case 3: // blue, green, red after the BGR transform
                    memcpy(pOut, pIn, 3);
                    pOut[3] = 255;
                    break;
                default:
                    memcpy(pOut, pIn, 4);
                    break;
                }
            }
        }
    }
    // Frees both structures, including the rows returned by png_get_rows, so nothing may use Image
    // after this.
    png_destroy_read_struct(&pPNG, &pInfo, nullptr);
    return bResult;
}

} // namespace Lumen3D
