/*
 * CXmlDocument: a document scripts load from a stream (the class
 * "XmlDocument"), XML text or a binary chunk file alike, seen through its root
 * element.
 */
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Scripting/XmlElement.h"

namespace Lumen3D
{

class CResource;
class Stream;

class CXmlDocument : public CBaseObject
{
public:
    /// A document without a root, belonging to the resource that made it (null for none).
    CXmlDocument(ReflectedClass* pClass, ReflectedClass* pElementClass, CResource* pResource = nullptr);

    /// Loads a document from the stream; on failure the previous root stays and false is returned.
    bool Load(Stream* pStream);
    /// The root element, or null before a successful load.
    CXmlElement* GetRootElement() const { return m_pRootElement.Get(); }
    /// Lets go of the tree (elements scripts still hold live on by themselves).
    void Close() { m_pRootElement = nullptr; }
    CResource* GetResource() const { return m_pResource; }

private:
    ReflectedClass* m_pElementClass;
    CResource* m_pResource;
    Strong<CXmlElement> m_pRootElement;
};

} // namespace Lumen3D
