/*
 * CXmlInterface: the XML classes of the script interface, "XmlElement" and
 * "XmlDocument" in the root namespace. It is the user data of every member, so
 * it lives as long as the reflection tree it registered into. It knows the
 * documents each resource made, so that a stopping resource closes them.
 */
#pragma once

#include "Engine/Objects/Weak.h"
#include "Scripting/XmlDocument.h"

#include <vector>

namespace Lumen3D
{

class CResource;
class CScripting;
class ReflectedClass;

class CXmlInterface
{
public:
    /// Creates both classes and their members in the root namespace.
    void RegisterFunctions(CScripting* pScripting);
    /// Remembers a document a script made, to close it with its resource.
    void AddDocument(CXmlDocument* pDocument);
    /// Closes every document of a stopping resource; returns how many.
    size_t RemoveResource(CResource* pResource);

    ReflectedClass* m_pDocumentClass = nullptr;
    ReflectedClass* m_pElementClass = nullptr;

private:
    std::vector<Weak<CXmlDocument>> m_Documents;
};

/// Registers the XML classes through the interface (which must outlive the tree).
inline void RegisterXmlClasses(CScripting* pScripting, CXmlInterface* pInterface)
{
    pInterface->RegisterFunctions(pScripting);
}

} // namespace Lumen3D
