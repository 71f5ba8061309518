/*
 * In-memory textures: Resource (anything that could own a device object),
 * Surface (something with pixels) and Texture (a chain of mip levels). The
 * server never uploads them anywhere; texture chunks build them as they load.
 */
#pragma once

#include "Engine/Data/MipLevel.h"
#include "Engine/Objects/BaseObject.h"

#include <memory>
#include <vector>

namespace Lumen3D
{

class Resource : public CBaseObject
{
public:
    /// Destroys the device object attached to the resource; the server never attaches one.
    virtual void DeleteHWResource() {}
    /// Whether the resource can be used.
    virtual bool IsReadyToUse() { return true; }
};

class Surface : public Resource
{
public:
    /// Width of the current level in pixels.
    virtual size_t GetWidth() = 0;
    /// Height of the current level in pixels.
    virtual size_t GetHeight() = 0;
    /// Whether the current level carries meaningful alpha.
    virtual bool HasAlpha() = 0;
    /// Copies the pixels into another surface; false when the kinds do not fit.
    virtual bool CopyTo(Surface* pTarget) = 0;
};

class Texture : public Surface
{
public:
    /// A texture with that many empty levels.
    explicit Texture(size_t uiLevelCount);

    size_t GetWidth() override;
    size_t GetHeight() override;
    bool HasAlpha() override;
    /// Copies every level into a texture target, which takes this texture's level count.
    bool CopyTo(Surface* pTarget) override;

    /// A level, or null past the last one.
    virtual CMipLevel* GetMipLevel(size_t uiIndex);
    /// Per-frame work of animated textures; plain textures have none.
    virtual void Process(float) {}
    /// Pushes a changed level to the device; nothing to do without one.
    virtual void UpdateLevel(size_t) {}

    const CMipLevel* GetMipLevel(size_t uiIndex) const;
    size_t GetLevelCount() const { return m_Levels.size(); }

private:
    size_t m_uiCurrentLevel = 0;
    std::vector<std::unique_ptr<CMipLevel>> m_Levels;
};

} // namespace Lumen3D
