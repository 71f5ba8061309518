// Script XML documents: loading a tree from a stream and replacing the root.
#include "Scripting/XmlDocument.h"

#include "Engine/Data/ElementChunk.h"

namespace Lumen3D
{

CXmlDocument::CXmlDocument(ReflectedClass* pClass, ReflectedClass* pElementClass, CResource* pResource)
    : m_pElementClass(pElementClass), m_pResource(pResource)
{
    SetReflectedClass(pClass);
}

bool CXmlDocument::Load(Stream* pStream)
{
    std::unique_ptr<CElementChunk> pChunk = CElementChunk::Load(pStream);
    if (pChunk == nullptr)
        return false;
    auto pRoot = Strong<CXmlElement>::Adopt(new CXmlElement(m_pElementClass, std::move(pChunk)));
    pRoot->UpdateCache();
    m_pRootElement = std::move(pRoot);
    return true;
}

} // namespace Lumen3D
