/*
 * CXmlInterface: the XML classes of the script interface, "XmlElement" and
 * "XmlDocument" in the root namespace. It is the user data of every member, so
 * it lives as long as the reflection tree it registered into.
 */
#pragma once

namespace Lumen3D
{

class CScripting;
class ReflectedClass;

class CXmlInterface
{
public:
    /// Creates both classes and their members in the root namespace.
    void RegisterFunctions(CScripting* pScripting);

    ReflectedClass* m_pDocumentClass = nullptr;
    ReflectedClass* m_pElementClass = nullptr;
};

/// Registers the XML classes through the interface (which must outlive the tree).
inline void RegisterXmlClasses(CScripting* pScripting, CXmlInterface* pInterface)
{
    pInterface->RegisterFunctions(pScripting);
}

} // namespace Lumen3D
