// The script classes "XmlElement" and "XmlDocument": read-only views of an
// element tree loaded from a stream, plus clear. Every member takes the XML
// interface as its user data and checks `this` against its class first.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Scripting/XmlDocument.h"
#include "Scripting/XmlElement.h"
#include "Scripting/XmlInterface.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Lumen3D
{

namespace
{

// The user data of every function registered below is this interface, passed as `this` in
// RegisterFunctions, so the cast holds only for functions registered there.
CXmlInterface* Interface(void* pUserData)
{
    return static_cast<CXmlInterface*>(pUserData);
}

// Gives null when `this` is not of the element class; each caller then returns false at once
// without touching the tree.
CXmlElement* ThisElement(CNativeState* pState, void* pUserData)
{
    return pState->GetThisAs<CXmlElement>(Interface(pUserData)->m_pElementClass, "XmlElement");
}

CXmlDocument* ThisDocument(CNativeState* pState, void* pUserData)
{
    return pState->GetThisAs<CXmlDocument>(Interface(pUserData)->m_pDocumentClass, "XmlDocument");
}

// Puts a newly made object into the return values, then releases the reference that came with
// `new`; both callers pass an object created just before.
bool ReturnNew(CNativeState* pState, CBaseObject* pObject)
{
    pState->m_RVal.AddObject(pObject);
    pObject->Release();
    return true;
}

bool FunctionXmlElementConstruct(CNativeState* pState, int, void* pUserData)
{
    // A constructed element owns a fresh empty chunk through the first constructor, which sets no
    // parent, so it stands alone rather than inside a loaded tree.
    return ReturnNew(pState, new CXmlElement(Interface(pUserData)->m_pElementClass, std::make_unique<CElementChunk>()));
}

bool FunctionXmlElementGetChildrenCount(CNativeState* pState, int, void* pUserData)
{
    CXmlElement* pThis = ThisElement(pState, pUserData);
    if (pThis == nullptr)
        return false;
    // Counts the element objects UpdateCache built, not the chunk's raw children: a chunk with
    // three children where GetElement gives null for one reports 2.
    pState->m_RVal.AddNumber(static_cast<int64_t>(pThis->GetChildren().size()));
    return true;
}

bool FunctionXmlElementGetChildren(CNativeState* pState, int, void* pUserData)
{
    CXmlElement* pThis = ThisElement(pState, pUserData);
    if (pThis == nullptr)
        return false;
    // Sized to the child count up front; Detach then passes the array's only reference on to the
    // return values.
    auto pChildren = Strong<CArgumentArray>::Adopt(new CArgumentArray(pThis->GetChildren().size()));
    for (const Strong<CXmlElement>& pChild : pThis->GetChildren())
        pChildren->AddObject(pChild.Get());
    pState->m_RVal.Append(pChildren.Detach());
    return true;
}

bool FunctionXmlElementGetParent(CNativeState* pState, int, void* pUserData)
{
    CXmlElement* pThis = ThisElement(pState, pUserData);
    if (pThis == nullptr)
        return false;
    // Clear on the parent sets m_pParent to null, so an element taken out of a tree reports no
    // parent here.
    pState->m_RVal.AddObject(pThis->GetParent());
    return true;
}

// The name ends at its first zero byte, as the element's name always has.
bool FunctionXmlElementGetName(CNativeState* pState, int, void* pUserData)
{
    CXmlElement* pThis = ThisElement(pState, pUserData);
    if (pThis == nullptr)
        return false;
    pState->m_RVal.AddString(pThis->GetChunk()->GetName().c_str());
    return true;
}

bool FunctionXmlElementGetText(CNativeState* pState, int, void* pUserData)
{
    CXmlElement* pThis = ThisElement(pState, pUserData);
    if (pThis == nullptr)
        return false;
    // The length goes with the data, so text holding zero bytes comes back whole, unlike the name.
    std::string_view Text = pThis->GetChunk()->GetText();
    pState->m_RVal.AddString(Text.data(), Text.size());
    return true;
}

// A copy: changing it leaves the element as it is.
bool FunctionXmlElementGetAttributes(CNativeState* pState, int, void* pUserData)
{
    CXmlElement* pThis = ThisElement(pState, pUserData);
    if (pThis == nullptr)
        return false;
    pState->m_RVal.Add(pThis->GetChunk()->GetAttributes());
    return true;
}

bool FunctionXmlElementClear(CNativeState* pState, int, void* pUserData)
{
    CXmlElement* pThis = ThisElement(pState, pUserData);
    if (pThis == nullptr)
        return false;
    // Every element object still held keeps a chunk it now owns, but is no longer a child here and
    // reports no parent.
    pThis->Clear();
    return true;
}

/// The string value of the attribute named by the first argument; null after reporting the error.
const char* CheckAttribute(CNativeState* pState, void* pUserData, size_t& uiLength)
{
    // Returns null at once when `this` is wrong or the first argument is not a string, before any
    // lookup.
    CXmlElement* pThis = ThisElement(pState, pUserData);
    const char* szName;
    size_t uiNameLength;
    if (pThis == nullptr || !pState->CheckString(0, szName, &uiNameLength))
        return nullptr;
    // The name is matched by pointer and length, so a name with zero bytes is compared whole,
    // while the error message shows it only up to the first one.
    const char* szValue = pThis->GetChunk()->Attribute(std::string_view(szName, uiNameLength), &uiLength);
    if (szValue == nullptr)
        pState->Error("attribute %s doesn't exist", szName);
    return szValue;
}

bool FunctionXmlElementGetStringAttribute(CNativeState* pState, int, void* pUserData)
{
    size_t uiLength;
    // uiLength is read only after the null check, since CheckAttribute sets it just when the
    // attribute exists.
    const char* szValue = CheckAttribute(pState, pUserData, uiLength);
    if (szValue == nullptr)
        return false;
    pState->m_RVal.AddString(szValue, uiLength);
    return true;
}

// Exactly "true"/"1" or "false"/"0"; any other value is no boolean attribute.
bool FunctionXmlElementGetBoolAttribute(CNativeState* pState, int, void* pUserData)
{
    size_t uiLength;
    const char* szValue = CheckAttribute(pState, pUserData, uiLength);
    if (szValue == nullptr)
        return false;
    std::string_view Value(szValue, uiLength);
    if (Value == "true" || Value == "1")
        pState->m_RVal.AddBoolean(true);
    else if (Value == "false" || Value == "0")
        pState->m_RVal.AddBoolean(false);
    else
    {
        // CheckAttribute hands back only the value, so the name is read again for the message; it
        // already passed as a string, so the empty default stands only if this read fails.
        const char* szName = "";
        pState->CheckString(0, szName);
        return pState->Error("attribute %s doesn't exist", szName);
    }
    return true;
}

// Base 10 as strtol reads it (0 without digits), cut to its low 32 bits.
bool FunctionXmlElementGetIntegerAttribute(CNativeState* pState, int, void* pUserData)
{
    size_t uiLength;
    const char* szValue = CheckAttribute(pState, pUserData, uiLength);
    if (szValue == nullptr)
        return false;
    // Traced: "42px" gives 42, "abc" gives 0, and "-5" gives -5, which goes to 4294967291 as 32
    // unsigned bits and back to -5; where long is 64 bits, "4294967297" comes back as 1.
    long lValue = strtol(szValue, nullptr, 10);
    pState->m_RVal.AddNumber(static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(lValue))));
    return true;
}

bool FunctionXmlElementGetFloatAttribute(CNativeState* pState, int, void* pUserData)
{
    size_t uiLength;
    const char* szValue = CheckAttribute(pState, pUserData, uiLength);
    if (szValue == nullptr)
        return false;
    // strtod reads a double (0 when no number leads the text), then it is narrowed to float, so
    // "0.1" comes back as the nearest float rather than the nearest double.
    pState->m_RVal.AddNumber(static_cast<float>(strtod(szValue, nullptr)));
    return true;
}

bool FunctionXmlDocumentConstruct(CNativeState* pState, int, void* pUserData)
{
    // The document keeps the creating script's resource, and AddDocument lists it so
    // RemoveResource can later close every document of that resource.
    CXmlInterface* pInterface = Interface(pUserData);
    auto* pDocument = new CXmlDocument(pInterface->m_pDocumentClass, pInterface->m_pElementClass, pState->m_pResource);
    pInterface->AddDocument(pDocument);
    return ReturnNew(pState, pDocument);
}

bool FunctionXmlDocumentGetRootElement(CNativeState* pState, int, void* pUserData)
{
    CXmlDocument* pThis = ThisDocument(pState, pUserData);
    if (pThis == nullptr)
        return false;
    // A failed Load leaves whatever root was there before, so this returns the last tree that
    // loaded.
    pState->m_RVal.AddObject(pThis->GetRootElement());
    return true;
}

// load (stream): false, and nothing reported, when the stream holds no document.
bool FunctionXmlDocumentLoad(CNativeState* pState, int, void* pUserData)
{
    CXmlDocument* pThis = ThisDocument(pState, pUserData);
    if (pThis == nullptr)
        return false;
    // A bad stream argument ends the call with false; only a good stream gets the boolean result
    // of Load returned.
    Stream* pStream = pState->CheckStream(0);
    if (pStream == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pThis->Load(pStream));
    return true;
}

} // namespace

// Called by the XmlDocument constructor for each document it makes; entries are weak references.
void CXmlInterface::AddDocument(CXmlDocument* pDocument)
{
    // Documents that are gone leave empty references; drop them while adding, so the list stays short.
    std::erase_if(m_Documents, [](const Weak<CXmlDocument>& pEntry) { return pEntry.Get() == nullptr; });
    m_Documents.emplace_back(pDocument);
}

size_t CXmlInterface::RemoveResource(CResource* pResource)
{
    // Traced: three entries, one already freed and two of this resource, close 2 documents, return
    // 2, and the erase below drops all three entries.
    size_t uiClosed = 0;
    for (const Weak<CXmlDocument>& pDocument : m_Documents)
    {
        if (pDocument.Get() && pDocument->GetResource() == pResource)
        {
            pDocument->Close();
            ++uiClosed;
        }
    }
    // A second pass rather than erasing in the loop, so the range-for never runs over a vector
    // that is shrinking.
    std::erase_if(m_Documents, [pResource](const Weak<CXmlDocument>& pEntry)
                  { return pEntry.Get() == nullptr || pEntry->GetResource() == pResource; });
    return uiClosed;
}

// Must run before any script makes an XML object, since the constructors, ThisElement and
// ThisDocument read the two class pointers set here.
void CXmlInterface::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();

    m_pElementClass = pRoot->NewClass("XmlElement", nullptr);
    m_pElementClass->RegisterConstructor("t", FunctionXmlElementConstruct, this);
    // Each property gets its getter and null in the last place, and each function gets this
    // interface as its user data.
    m_pElementClass->AddProperty(this, "childrenCount", ARGUMENT_LONGINTEGER, FunctionXmlElementGetChildrenCount,
                                 nullptr);
    m_pElementClass->AddProperty(this, "children", ARGUMENT_ARRAY, FunctionXmlElementGetChildren, nullptr);
    m_pElementClass->AddProperty(this, "parent", ARGUMENT_OBJECT, FunctionXmlElementGetParent, nullptr);
    m_pElementClass->AddProperty(this, "name", ARGUMENT_STRING, FunctionXmlElementGetName, nullptr);
    m_pElementClass->AddProperty(this, "text", ARGUMENT_STRING, FunctionXmlElementGetText, nullptr);
    m_pElementClass->AddProperty(this, "attributes", ARGUMENT_MAP, FunctionXmlElementGetAttributes, nullptr);
    // Only clear and the four attribute readers are methods; everything else on the element is a
    // property.
    m_pElementClass->RegisterFunction("clear", "t", FunctionXmlElementClear, this);
    m_pElementClass->RegisterFunction("getStringAttribute", "ts", FunctionXmlElementGetStringAttribute, this);
    m_pElementClass->RegisterFunction("getBoolAttribute", "ts", FunctionXmlElementGetBoolAttribute, this);
    m_pElementClass->RegisterFunction("getIntegerAttribute", "ts", FunctionXmlElementGetIntegerAttribute, this);
    m_pElementClass->RegisterFunction("getFloatAttribute", "ts", FunctionXmlElementGetFloatAttribute, this);

    m_pDocumentClass = pRoot->NewClass("XmlDocument", nullptr);
    m_pDocumentClass->RegisterConstructor("t", FunctionXmlDocumentConstruct, this);
    m_pDocumentClass->AddProperty(this, "rootElement", ARGUMENT_OBJECT, FunctionXmlDocumentGetRootElement, nullptr);
    m_pDocumentClass->RegisterFunction("load", "tx", FunctionXmlDocumentLoad, this);
}

} // namespace Lumen3D
