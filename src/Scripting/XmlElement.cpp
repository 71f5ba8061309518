// The element objects of script XML documents: building the child objects of
// a loaded tree and letting go of them without freeing a chunk twice.
#include "Scripting/XmlElement.h"

namespace Lumen3D
{

CXmlElement::CXmlElement(ReflectedClass* pClass, std::unique_ptr<CElementChunk> pChunk)
    : m_pChunk(pChunk.get()), m_pOwnedChunk(std::move(pChunk))
{
    SetReflectedClass(pClass);
}

CXmlElement::CXmlElement(ReflectedClass* pClass, CElementChunk* pChunk, CXmlElement* pParent)
    : m_pChunk(pChunk), m_pParent(pParent)
{
    SetReflectedClass(pClass);
}

CXmlElement::~CXmlElement()
{
    Clear();
    // A chunk still owned by its parent chunk goes with that one; only an owned one is freed here.
}

void CXmlElement::UpdateCache()
{
    for (size_t i = 0; i < m_pChunk->GetChildCount(); ++i)
    {
        CElementChunk* pChild = m_pChunk->GetElement(i);
        if (pChild == nullptr)
            continue;
        auto pElement = Strong<CXmlElement>::Adopt(new CXmlElement(GetReflectedClass(), pChild, this));
        pElement->UpdateCache();
        m_Children.push_back(std::move(pElement));
    }
}

void CXmlElement::Clear()
{
    for (const Strong<CXmlElement>& pChild : m_Children)
        pChild->Clear();
    // From the last child back, so taking a chunk out never moves its siblings.
    for (auto it = m_Children.rbegin(); it != m_Children.rend(); ++it)
    {
        CXmlElement* pChild = it->Get();
        if (pChild->m_pOwnedChunk == nullptr)
            pChild->m_pOwnedChunk.reset(static_cast<CElementChunk*>(pChild->m_pChunk->Orphan().release()));
        // No longer among this element's children, so no longer its child either.
        pChild->m_pParent = nullptr;
    }
    // Children of other kinds have no object; they go with the links.
    while (m_pChunk->GetChildCount() != 0)
        m_pChunk->GetChild(m_pChunk->GetChildCount() - 1)->Orphan();
    m_Children.clear();
}

} // namespace Lumen3D
