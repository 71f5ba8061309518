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

class Stream;

class CXmlDocument : public CBaseObject
{
public:
    explicit CXmlDocument(ReflectedClass* pClass, ReflectedClass* pElementClass);

    /// Loads a document from the stream; on failure the previous root stays and false is returned.
    bool Load(Stream* pStream);
    /// The root element, or null before a successful load.
    CXmlElement* GetRootElement() const { return m_pRootElement.Get(); }

private:
    ReflectedClass* m_pElementClass;
    Strong<CXmlElement> m_pRootElement;
};

} // namespace Lumen3D
