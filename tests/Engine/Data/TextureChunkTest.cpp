/*
 * Texture chunks inside chunk files: PNG levels made here with libpng decode
 * into blue-green-red-alpha pixels, raw levels are copied at their mip sizes,
 * and damaged or oversized images leave only their own level empty.
 */
#include "Engine/Data/TextureChunk.h"

#include "Engine/Data/DataChunk.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Streams/StandardStream.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Support/ChunkFileBuilder.h"
#include "Support/LogCapture.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>
#include <png.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// libpng write callback: the io pointer set by png_set_write_fn is the output std::string, so each
// block of encoded bytes is appended to it and the whole PNG is built in memory without a file.
void AppendToString(png_structp pPNG, png_bytep pData, size_t uiLength)
{
    static_cast<std::string*>(png_get_io_ptr(pPNG))->append(reinterpret_cast<const char*>(pData), uiLength);
}

// Nothing needs flushing because the output is a string; a function is still given so that libpng
// does not use its default stdio flush on the string pointer.
void Flush(png_structp) {}

// Everything EncodePNG needs for one image: the IHDR fields, rows already packed for the colour
// type and depth, and optional palette and transparency entries.
struct SImage
{
    png_uint_32 m_uiWidth;
    png_uint_32 m_uiHeight;
    int m_iColourType;
    int m_iBitDepth;
    std::vector<std::string> m_Rows; // packed as libpng expects for the type and depth
    // EncodePNG writes a PLTE chunk only when this is non-empty, so only palette images fill it.
    std::vector<png_color> m_Palette;
    // Per-palette-entry alpha values for a tRNS chunk; when this is empty no tRNS is written and
    // palette colours decode as opaque.
    std::vector<png_byte> m_Transparency;
};

// An image encoded by libpng itself.
std::string EncodePNG(const SImage& Image)
{
    std::string strOut;
    png_structp pPNG = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = png_create_info_struct(pPNG);
    png_set_write_fn(pPNG, &strOut, AppendToString, Flush);
    // Non-interlaced, so each m_Rows entry is written once, top to bottom, by png_write_row, and
    // the number of rows must equal m_uiHeight.
    png_set_IHDR(pPNG, pInfo, Image.m_uiWidth, Image.m_uiHeight, Image.m_iBitDepth, Image.m_iColourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!Image.m_Palette.empty())
        png_set_PLTE(pPNG, pInfo, Image.m_Palette.data(), static_cast<int>(Image.m_Palette.size()));
    if (!Image.m_Transparency.empty())
        png_set_tRNS(pPNG, pInfo, Image.m_Transparency.data(), static_cast<int>(Image.m_Transparency.size()), nullptr);
    // Writes the signature, IHDR and any PLTE or tRNS; it must come before the first row.
    png_write_info(pPNG, pInfo);
    for (const std::string& strRow : Image.m_Rows)
        png_write_row(pPNG, reinterpret_cast<png_const_bytep>(strRow.data()));
    // Writes the IEND chunk; without it the truncation cases below would have no intact image to
    // start from.
    png_write_end(pPNG, nullptr);
    png_destroy_write_struct(&pPNG, &pInfo);
    return strOut;
}

// Builds the header in the order the texture chunk reads it: format (2 bytes), m_usSecondField
// (2), width (4), height (4), m_uiThirdField (4), which is 16 bytes in all. The two constants are
// only checked as read back, in RawLevelsTakeTheirMipSizes.
std::string TextureHeader(uint16_t usFormat, uint32_t uiWidth = 0, uint32_t uiHeight = 0)
{
    std::string str;
    AppendUInt16(str, usFormat);
    AppendUInt16(str, 0x1234);
    AppendUInt32(str, uiWidth);
    AppendUInt32(str, uiHeight);
    AppendUInt32(str, 0x56789ABC);
    return str;
}

// Makes one "tex" chunk with a "level" child for each string, in order, so level i of the loaded
// texture comes from Levels[i].
SChunkLayout TextureLayout(const std::string& strHeader, const std::vector<std::string>& Levels)
{
    SChunkLayout Texture{72, "tex", strHeader, {}};
    for (const std::string& strLevel : Levels)
        Texture.m_Children.push_back(SChunkLayout{5, "level", strLevel, {}});
    return Texture;
}

class TextureChunkTest : public ::testing::Test
{
protected:
    // Loads a document whose root element holds the texture chunk, and returns that chunk.
    CTextureChunk* LoadTexture(const SChunkLayout& Texture)
    {
        // Puts the texture chunk as the only child of a "document" element under the root, then
        // encodes it as a plain chunk file.
        std::string strFile = PlainFile(EncodeBody(Root({Element("document", "", {}, {Texture})}), 8));
        // The counter gives every load in one test its own file name.
        std::string strPath = m_Directory.WriteFile("texture-" + std::to_string(m_iFile++) + ".zaz", strFile);
        Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "rb"));
        // The document is kept in the fixture so that the returned chunk pointer stays valid; the
        // next LoadTexture replaces it and frees the earlier document along with its chunks.
        m_pDocument = CElementChunk::Load(pStream.Get());
        EXPECT_NE(m_pDocument, nullptr);
        // The texture is the document's first child; dynamic_cast yields null if a different chunk
        // type was built, and the tests' ASSERT_NE catches that.
        return m_pDocument ? dynamic_cast<CTextureChunk*>(m_pDocument->GetChild(0)) : nullptr;
    }

    // Copies GetPixelSize() bytes so a level can be compared as a string; a 2x1 level gives 8
    // blue-green-red-alpha bytes.
    std::string Pixels(const CMipLevel* pLevel)
    {
        return std::string(reinterpret_cast<const char*>(pLevel->GetPixels()), pLevel->GetPixelSize());
    }

    CTempDirectory m_Directory;
    int m_iFile = 0;
    std::unique_ptr<CElementChunk> m_pDocument;
};

TEST_F(TextureChunkTest, PngLevelsOfEveryColourTypeBecomeBlueGreenRedAlpha)
{
    struct
    {
        const char* m_szName;
        SImage m_Image;
        // Traced example: RGB 01 02 03 becomes 03 02 01 FF, with the channels reversed and an
        // opaque alpha added. 16-bit samples keep their high byte, so 11 99 becomes 11. In 1-bit
        // grey, 0xA0 gives the bits 1 0 1, which expand to white, black, white.
        std::string m_strPixels; // expected, blue green red alpha
        // Expected HasAlpha: true for colour types with an alpha channel and for a palette that
        // has a tRNS chunk, even when some of its entries are 0xFF.
        bool m_bAlpha;
    } Cases[] = {
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {"\x40\x90"}, {}, {}}, "\x40\x40\x40\xFF\x90\x90\x90\xFF", false},
        {"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {"\x10\x80"}, {}, {}}, "\x10\x10\x10\x80", true},
        {"RGB",
         {1, 2, PNG_COLOR_TYPE_RGB, 8, {"\x01\x02\x03", "\x04\x05\x06"}, {}, {}},
         "\x03\x02\x01\xFF\x06\x05\x04\xFF",
         false},
        {"RGB with alpha", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {"\x01\x02\x03\x04"}, {}, {}}, "\x03\x02\x01\x04", true},
        {"16-bit RGB",
         {1, 1, PNG_COLOR_TYPE_RGB, 16, {std::string("\x11\x99\x22\x99\x33\x99", 6)}, {}, {}},
         "\x33\x22\x11\xFF",
         false},
        {"1-bit grey",
         {3, 1, PNG_COLOR_TYPE_GRAY, 1, {std::string("\xA0", 1)}, {}, {}},
         std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\xFF\xFF\xFF\xFF\xFF", 12),
         false},
        {"palette with transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {std::string("\x00\x01", 2)}, {{10, 20, 30}, {40, 50, 60}}, {0x00, 0xFF}},
         std::string("\x1E\x14\x0A\x00\x3C\x32\x28\xFF", 8),
         true},
        {"palette without transparency",
         {1, 1, PNG_COLOR_TYPE_PALETTE, 8, {std::string("\x00", 1)}, {{10, 20, 30}}, {}},
         "\x1E\x14\x0A\xFF",
         false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szName);
        // The header's width and height stay 0 for PNG, because the level's size comes from the
        // decoded image.
        CTextureChunk* pChunk = LoadTexture(TextureLayout(TextureHeader(TEXTURE_FORMAT_PNG), {EncodePNG(Case.m_Image)}));
        ASSERT_NE(pChunk, nullptr);
        ASSERT_NE(pChunk->GetTexture(), nullptr);
        ASSERT_EQ(pChunk->GetTexture()->GetLevelCount(), 1u);
        const CMipLevel* pLevel = pChunk->GetTexture()->GetMipLevel(0);
        EXPECT_EQ(pLevel->GetWidth(), Case.m_Image.m_uiWidth);
        EXPECT_EQ(pLevel->GetHeight(), Case.m_Image.m_uiHeight);
        EXPECT_EQ(pLevel->HasAlpha(), Case.m_bAlpha);
        EXPECT_EQ(Pixels(pLevel), Case.m_strPixels);
        // The texture's width is the width of its first level.
        EXPECT_EQ(pChunk->GetTexture()->GetWidth(), Case.m_Image.m_uiWidth);
    }
}

TEST_F(TextureChunkTest, BrokenOrOversizedImagesLeaveOnlyTheirLevelEmpty)
{
    // A 1x1 grey image whose single value 0x40 decodes to 40 40 40 FF; it is both the source of
    // the damaged copies and the last, intact level.
    std::string strGood = EncodePNG({1, 1, PNG_COLOR_TYPE_GRAY, 8, {"\x40"}, {}, {}});
    // Dropping 20 bytes removes the 12-byte IEND chunk and the last 8 bytes before it.
    std::string strTruncated = strGood.substr(0, strGood.size() - 20);
    std::string strCorrupt = strGood;
    strCorrupt[strCorrupt.size() / 2] ^= 0x5A; // breaks a chunk checksum
    // One pixel wider than MAX_DIMENSION, so the PNG itself is valid and only the size limit
    // rejects it.
    std::string strHuge = EncodePNG({CMipLevel::MAX_DIMENSION + 1,
                                     1,
                                     PNG_COLOR_TYPE_GRAY,
                                     8,
                                     {std::string(CMipLevel::MAX_DIMENSION + 1, '\x01')},
                                     {},
                                     {}});
    // Only the first four bytes of the PNG signature.
    std::string strSignatureOnly = "\x89PNG";
    std::string strNotPNG = "GIF89a...";

    // Seven levels: five bad inputs, an empty string, and the good image last, so the good level
    // is reached only after every failure.
    CTextureChunk* pChunk =
        LoadTexture(TextureLayout(TextureHeader(TEXTURE_FORMAT_PNG),
                                {strTruncated, strCorrupt, strHuge, strSignatureOnly, strNotPNG, "", strGood}));
    ASSERT_NE(pChunk, nullptr);
    Texture* pTexture = pChunk->GetTexture();
    ASSERT_EQ(pTexture->GetLevelCount(), 7u);
    // Each of the first six levels has no pixels and width 0, yet level 6 still decodes, so a
    // failure stays inside its own level.
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(pTexture->GetMipLevel(i)->GetPixels(), nullptr) << i;
        EXPECT_EQ(pTexture->GetMipLevel(i)->GetWidth(), 0u) << i;
    }
    EXPECT_EQ(Pixels(pTexture->GetMipLevel(6)), "\x40\x40\x40\xFF");
}

TEST_F(TextureChunkTest, RawLevelsTakeTheirMipSizes)
{
    // Raw levels hold 4 bytes per pixel.
    auto Level = [](size_t uiPixels, char cFill) { return std::string(uiPixels * 4, cFill); };
    // A 256x128 header gives sizes that halve at each level: 256x128, 128x64, 64x32, 32x16. Level
    // 2 carries 5 extra bytes, and level 3 is 4 bytes short of 32*16*4.
    CTextureChunk* pChunk = LoadTexture(TextureLayout(
        TextureHeader(TEXTURE_FORMAT_RAW, 256, 128),
        {Level(256 * 128, 'a'), Level(128 * 64, 'b'), Level(64 * 32, 'c') + "extra", Level(32 * 16 - 1, 'd')}));
    ASSERT_NE(pChunk, nullptr);
    EXPECT_EQ(pChunk->m_usSecondField, 0x1234);
    EXPECT_EQ(pChunk->m_uiThirdField, 0x56789ABCu);
    Texture* pTexture = pChunk->GetTexture();
    ASSERT_EQ(pTexture->GetLevelCount(), 4u);
    // Level 2 still gets exactly 64*32*4 = 8192 bytes; its trailing "extra" is ignored rather than
    // rejected.
    const size_t auiSizes[3][2] = {{256, 128}, {128, 64}, {64, 32}};
    for (size_t i = 0; i < 3; ++i)
    {
        const CMipLevel* pLevel = pTexture->GetMipLevel(i);
        EXPECT_EQ(pLevel->GetWidth(), auiSizes[i][0]);
        EXPECT_EQ(pLevel->GetHeight(), auiSizes[i][1]);
        EXPECT_EQ(Pixels(pLevel), Level(auiSizes[i][0] * auiSizes[i][1], static_cast<char>('a' + i)));
    }
    // One pixel short of its level: malformed, so the level stays empty.
    EXPECT_EQ(pTexture->GetMipLevel(3)->GetPixels(), nullptr);

    // Under a raw texture an image chunk writes its level's pixels.
    Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // Child 1 is the second level chunk, and it writes that level's pixels: 128*64*4 = 32768
    // bytes.
    ASSERT_TRUE(pChunk->GetChild(1)->WriteData(pOut.Get()));
    EXPECT_EQ(pOut->GetSize(), 128u * 64u * 4u);
}

TEST_F(TextureChunkTest, HeaderFieldsAndLevelCountsFollowTheChunk)
{
    // No children: a texture with no levels. Empty data: all fields 0, PNG format.
    CTextureChunk* pChunk = LoadTexture(TextureLayout("", {}));
    ASSERT_NE(pChunk, nullptr);
    ASSERT_NE(pChunk->GetTexture(), nullptr);
    EXPECT_EQ(pChunk->GetTexture()->GetLevelCount(), 0u);
    EXPECT_EQ(pChunk->GetTexture()->GetWidth(), 0u);
    EXPECT_EQ(pChunk->m_usFormat, TEXTURE_FORMAT_PNG);
    EXPECT_EQ(pChunk->m_uiWidth, 0u);

    // A header cut short is a damaged file.
    SChunkLayout Truncated = TextureLayout(TextureHeader(TEXTURE_FORMAT_RAW).substr(0, 10), {});
    std::string strFile = PlainFile(EncodeBody(Root({Element("document", "", {}, {Truncated})}), 8));
    Strong<Stream> pStream =
        Strong<Stream>::Adopt(CStandardStream::Open(m_Directory.WriteFile("truncated.zaz", strFile).c_str(), "rb"));
    // A short header makes the whole document load fail, not only the texture.
    EXPECT_EQ(CElementChunk::Load(pStream.Get()), nullptr);

    // The fields are written back as read.
    pChunk = LoadTexture(TextureLayout(TextureHeader(TEXTURE_FORMAT_RAW, 2, 3), {}));
    ASSERT_NE(pChunk, nullptr);
    Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // WriteData writes only the 16 header bytes, byte for byte as TextureHeader built them; the
    // level children are not part of it.
    ASSERT_TRUE(pChunk->WriteData(pOut.Get()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pOut->GetData()), pOut->GetSize()),
              TextureHeader(TEXTURE_FORMAT_RAW, 2, 3));
}

TEST_F(TextureChunkTest, UnknownFormatIsLoggedAndTheDocumentStillLoads)
{
    CLogCapture Log;
    // Format 7 is neither PNG nor RAW. The level "abcd" gets no pixels, while the document still
    // loads and the log names both the format and the chunk name "tex".
    CTextureChunk* pChunk = LoadTexture(TextureLayout(TextureHeader(7), {"abcd"}));
    ASSERT_NE(pChunk, nullptr);
    EXPECT_EQ(pChunk->GetTexture()->GetMipLevel(0)->GetPixels(), nullptr);
    EXPECT_TRUE(Log.Contains("Unknown texture format 7 in texture tex!"));
}

TEST(TextureTest, CopyToCopiesEveryLevel)
{
    // A texture made with two levels, neither of them sized yet.
    Strong<Texture> pSource = Strong<Texture>::Adopt(new Texture(2));
    // A 2x2 level is 16 bytes, so index 5 lies inside the second pixel.
    ASSERT_TRUE(pSource->GetMipLevel(0)->SetSize(2, 2));
    // Lock returns writable pixel memory; Unlock is called once the write is done.
    pSource->GetMipLevel(0)->Lock()[5] = 42;
    pSource->GetMipLevel(0)->Unlock();
    pSource->GetMipLevel(0)->SetHasAlpha(true);

    Strong<Texture> pTarget = Strong<Texture>::Adopt(new Texture(0));
    // CopyTo grows the target from 0 to 2 levels and copies the pixels and the alpha flag; level 1
    // was never sized, so its copy has no pixels either.
    ASSERT_TRUE(pSource->CopyTo(pTarget.Get()));
    ASSERT_EQ(pTarget->GetLevelCount(), 2u);
    EXPECT_EQ(pTarget->GetWidth(), 2u);
    EXPECT_TRUE(pTarget->HasAlpha());
    EXPECT_EQ(pTarget->GetMipLevel(0)->GetPixels()[5], 42);
    EXPECT_EQ(pTarget->GetMipLevel(1)->GetPixels(), nullptr);
}

} // namespace
