/*
 * Fuzz target: structured documents. CElementChunk::Load takes XML and binary
 * chunk files alike; the loaded tree is then walked the way configuration
 * readers walk it, looking up attributes and children by name.
 */
#include "Engine/Data/ElementChunk.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace Lumen3D::Fuzz
{

namespace
{

/// Reads every byte a lookup hands out, so a view past its buffer shows up under the sanitizer.
void Touch(const char* pBytes, size_t uiLength)
{
    volatile char cSum = 0;
    for (size_t i = 0; i < uiLength; ++i)
        cSum = static_cast<char>(cSum + pBytes[i]);
}

void Walk(const CElementChunk& Element, unsigned uiDepth)
{
    // The loaders refuse deeper trees, so a walk this deep means a limit was bypassed.
    FUZZ_CHECK(uiDepth <= 4096);
    size_t uiLength = 0;
    if (const char* szValue = Element.Attribute("name", &uiLength))
        Touch(szValue, uiLength);
    Touch(Element.GetText().data(), Element.GetText().size());
    (void)Element.FindElement("Resource");
    for (size_t i = 0; i < Element.GetChildCount(); ++i)
    {
        FUZZ_CHECK(Element.GetChild(i)->GetParent() == &Element);
        if (const CElementChunk* pChild = Element.GetElement(i))
            Walk(*pChild, uiDepth + 1);
    }
}

} // namespace

void FuzzElementChunk(const uint8_t* pData, size_t uiSize)
{
    Strong<Stream> pInput = InputStream(pData, uiSize);
    std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pInput.Get());
    if (pRoot)
        Walk(*pRoot, 0);
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzElementChunk)
