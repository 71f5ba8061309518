/*
 * CXmlElement: what scripts see of one element of an XML document (the class
 * "XmlElement"): a read-only view of an element chunk (name, text, attributes)
 * with an element object per child, made once when the document is loaded.
 *
 * The chunks of a loaded tree own each other (a chunk owns its children); the
 * element objects mirror that tree. When an element lets go of its children
 * (clear, or its own end) each child element takes its chunk out of the tree
 * and owns it from then on, so an element a script still holds keeps its name,
 * text and attributes whatever happens to the objects above it.
 */
#pragma once

#include "Engine/Data/ElementChunk.h"
#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Objects/Weak.h"

#include <memory>
#include <vector>

namespace Lumen3D
{

class CXmlElement : public CBaseObject
{
public:
    /// An element over a chunk it owns: a loaded root, or a new empty element.
    CXmlElement(ReflectedClass* pClass, std::unique_ptr<CElementChunk> pChunk);
    ~CXmlElement() override;
    CXmlElement(const CXmlElement&) = delete;
    CXmlElement& operator=(const CXmlElement&) = delete;

    /// Makes an element object for every element child of the chunk, whole subtrees first.
    void UpdateCache();
    /// Lets go of every child: their objects first clear themselves and take their chunks along.
    void Clear();

    CElementChunk* GetChunk() const { return m_pChunk; }
    /// The parent element object, or null (a root, a new element, or a parent that is gone).
    CXmlElement* GetParent() const { return m_pParent.Get(); }
    const std::vector<Strong<CXmlElement>>& GetChildren() const { return m_Children; }

private:
    /// An element over a child chunk that its parent chunk still owns.
    CXmlElement(ReflectedClass* pClass, CElementChunk* pChunk, CXmlElement* pParent);

    CElementChunk* m_pChunk;
    /// Set once the chunk is no longer owned by a parent chunk.
    std::unique_ptr<CElementChunk> m_pOwnedChunk;
    Weak<CXmlElement> m_pParent;
    std::vector<Strong<CXmlElement>> m_Children;
};

} // namespace Lumen3D
