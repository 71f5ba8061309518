// Textures as chains of mip levels; the current level answers the size queries.
#include "Engine/Data/Texture.h"

namespace Lumen3D
{

// Each level starts empty; a loader fills them later by index.
Texture::Texture(size_t uiLevelCount)
{
    m_Levels.reserve(uiLevelCount);
    for (size_t i = 0; i < uiLevelCount; ++i)
        m_Levels.push_back(std::make_unique<CMipLevel>());
}

// Yields 0 when the current level index is past the end, for example on a texture with no levels.
size_t Texture::GetWidth()
{
    const CMipLevel* pLevel = GetMipLevel(m_uiCurrentLevel);
    return pLevel ? pLevel->GetWidth() : 0;
}

size_t Texture::GetHeight()
{
    const CMipLevel* pLevel = GetMipLevel(m_uiCurrentLevel);
    return pLevel ? pLevel->GetHeight() : 0;
}

bool Texture::HasAlpha()
{
    const CMipLevel* pLevel = GetMipLevel(m_uiCurrentLevel);
    return pLevel && pLevel->HasAlpha();
}

// Out-of-range indices give null rather than throwing, and every caller here checks for that.
CMipLevel* Texture::GetMipLevel(size_t uiIndex)
{
    return uiIndex < m_Levels.size() ? m_Levels[uiIndex].get() : nullptr;
}

const CMipLevel* Texture::GetMipLevel(size_t uiIndex) const
{
    return uiIndex < m_Levels.size() ? m_Levels[uiIndex].get() : nullptr;
}

bool Texture::CopyTo(Surface* pTarget)
{
    // Any surface that is not a Texture is refused.
    auto* pTexture = dynamic_cast<Texture*>(pTarget);
    if (pTexture == nullptr)
        return false;
    // Clearing the target's levels when it is this texture would destroy the source before it is
    // copied.
    if (pTexture == this)
        return true;
    pTexture->m_Levels.clear();
    for (size_t i = 0; i < m_Levels.size(); ++i)
    {
        pTexture->m_Levels.push_back(std::make_unique<CMipLevel>());
        if (!pTexture->m_Levels.back()->CopyFrom(*m_Levels[i]))
            return false;
        // Runs only after a level copied successfully; a failed copy returns with the target
        // holding the levels copied up to that point.
        pTexture->UpdateLevel(i);
    }
    pTexture->m_uiCurrentLevel = 0;
    return true;
}

} // namespace Lumen3D
