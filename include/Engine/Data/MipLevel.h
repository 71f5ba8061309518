/*
 * CMipLevel: one level of a texture, 4 bytes per pixel in the order blue,
 * green, red, alpha, rows from top to bottom. Levels come from PNG images
 * (decoded with libpng) or from raw pixels of a chunk file.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Lumen3D
{

class Stream;

class CMipLevel
{
public:
    /// Largest width or height accepted; a damaged or hostile image cannot claim more memory.
    static constexpr size_t MAX_DIMENSION = 8192;

    CMipLevel() = default;
    CMipLevel(const CMipLevel&) = delete;
    CMipLevel& operator=(const CMipLevel&) = delete;

    /// Frees the old pixels and allocates width * height zeroed pixels; false for sizes beyond MAX_DIMENSION.
    bool SetSize(size_t uiWidth, size_t uiHeight);
    /// Empties the level.
    void Clear();

    /// Decodes a PNG image whose first four signature bytes have already been read from the stream.
    bool LoadPNG(Stream* pStream);
    /// Copies another level's size, alpha flag and pixels.
    bool CopyFrom(const CMipLevel& Other);

    /// The pixel buffer for writing; every Lock is paired with an Unlock.
    uint8_t* Lock();
    void Unlock();
    bool IsLocked() const { return m_iLockCount > 0; }

    size_t GetWidth() const { return m_uiWidth; }
    size_t GetHeight() const { return m_uiHeight; }
    bool HasAlpha() const { return m_bHasAlpha; }
    void SetHasAlpha(bool bHasAlpha) { m_bHasAlpha = bHasAlpha; }
    /// Size of the pixel buffer in bytes.
    size_t GetPixelSize() const { return m_uiPixelSize; }
    /// The pixels; null for an empty level.
    const uint8_t* GetPixels() const { return m_pPixels.get(); }

private:
    size_t m_uiWidth = 0;
    size_t m_uiHeight = 0;
    bool m_bHasAlpha = false;
    size_t m_uiPixelSize = 0;
    std::unique_ptr<uint8_t[]> m_pPixels;
    int m_iLockCount = 0;
};

} // namespace Lumen3D
