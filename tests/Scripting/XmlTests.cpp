// The script XML classes driven through the reflection tree as a binding
// would: loading from a stream, the read-only view of a tree, the attribute
// readers and their failures, and what clear and the end of a root leave to
// elements a script still holds.
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentTestUtil.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/ScriptLibrary.h"
#include "Engine/Script/ScriptStream.h"
#include "Engine/Script/Scripting.h"
#include "Scripting/XmlDocument.h"
#include "Scripting/XmlInterface.h"

#include <gtest/gtest.h>
#include <string>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// The shared document has a root "meta" with one attribute and two children. The "script" child
// carries nine attributes, chosen so each reader meets a clean value, a number followed by
// letters, a negative number, a non-number, a float and booleans in several spellings. The "file"
// child has one nested child, so the tests can check that subtrees are built whole.
const char* const DOCUMENT = "<meta a=\"1\">"
                             "<script src=\"main.lua\" type=\"server\" n=\"12abc\" neg=\"-7\" x=\"none\" f=\"2.5\""
                             " on=\"true\" off=\"0\" loud=\"TRUE\"/>"
                             "<file src=\"a.png\"><inner/></file>"
                             "</meta>";

// There is no VM here. Each helper finds a constructor, property getter or method in the
// reflection tree and calls it through CallNative, the way a binding would. Failures come back in
// SCallResult as m_bOk and m_strError rather than as exceptions.
class XmlClasses : public ::testing::Test
{
protected:
    XmlClasses()
    {
        // Both registrations go into m_Scripting, whose root the helpers search for the document,
        // element and stream classes.
        RegisterLibraryClasses(&m_Scripting);
        m_Xml.RegisterFunctions(&m_Scripting);
    }

    Strong<CBaseObject> Construct(ReflectedClass* pClass)
    {
        Args None;
        // The constructor is called with no arguments and no this object. The result is expected
        // to be an object argument, and that object is held in a Strong.
        SCallResult Result = CallNative(pClass->m_Constructor, pClass->m_pConstructorUserData, None, &m_Scripting);
        EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
        return Strong<CBaseObject>(static_cast<CArgumentObject*>(Result.m_pResult.Get())->GetObject());
    }

    /// A script stream over a copy of the text.
    Strong<CBaseObject> StreamOf(const std::string& strText)
    {
        auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
        // The text is written and then the stream is rewound to 0, so the load reads from the
        // first byte and not from where writing stopped.
        pStream->Write(strText.data(), strText.size());
        pStream->Seek(0, SEEK_SET);
        // The raw stream is wrapped with the well-known stream class as its reflected type, as a
        // stream made by a script would be.
        return Strong<CBaseObject>::Adopt(
            new CScriptStream(pStream.Get(), m_Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_STREAM)));
    }

    /// A new document with the text loaded; the load's answer in bLoaded.
    Strong<CBaseObject> Load(Strong<CBaseObject> pDocument, const std::string& strText, bool& bLoaded)
    {
        Args Stream;
        Stream.Object(StreamOf(strText).Get());
        SCallResult Result =
            CallNative(m_Xml.m_pDocumentClass->GetFunction("load"), Stream, &m_Scripting, pDocument.Get());
        EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
        // bLoaded is true only when the call succeeded and also answered true. The cast relies on
        // a successful load always returning a boolean.
        bLoaded = Result.m_bOk && static_cast<CArgumentBoolean*>(Result.m_pResult.Get())->m_bValue;
        return pDocument;
    }

    SCallResult Get(ReflectedClass* pClass, CBaseObject* pThis, const char* szProperty)
    {
        ReflectedProperty* pProperty = pClass->GetProperty(szProperty);
        Args None;
        // A property read calls the getter with the property's own user data and no arguments.
        return CallNative(pProperty->m_Getter, pProperty->m_pUserData, None, &m_Scripting, pThis);
    }

    CBaseObject* Object(const SCallResult& Result)
    {
        EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
        // Both a failed call and a non-object answer give nullptr, so a nil parent or an absent
        // root compares equal to nullptr.
        return Result.m_pResult && Result.m_pResult->IsObject()
                   ? static_cast<CArgumentObject*>(Result.m_pResult.Get())->GetObject()
                   : nullptr;
    }

    CBaseObject* Root(CBaseObject* pDocument) { return Object(Get(m_Xml.m_pDocumentClass, pDocument, "rootElement")); }

    /// The child objects of an element.
    std::vector<CBaseObject*> Children(CBaseObject* pElement)
    {
        SCallResult Result = Get(m_Xml.m_pElementClass, pElement, "children");
        std::vector<CBaseObject*> Children;
        // A failed read or a non-array answer gives an empty vector. Each array entry is taken to
        // be an object argument.
        if (Result.m_bOk && Result.m_pResult->GetType() == ARGUMENT_ARRAY)
            for (CArgument* pValue : *static_cast<CArgumentArray*>(Result.m_pResult.Get()))
                Children.push_back(static_cast<CArgumentObject*>(pValue)->GetObject());
        return Children;
    }

    std::string Text(CBaseObject* pElement, const char* szProperty)
    {
        SCallResult Result = Get(m_Xml.m_pElementClass, pElement, szProperty);
        // "(failed)" marks a failed read, so a comparison against an expected name fails visibly
        // instead of casting a missing result.
        return Result.m_bOk ? static_cast<CArgumentString*>(Result.m_pResult.Get())->GetString() : "(failed)";
    }

    int64_t ChildrenCount(CBaseObject* pElement)
    {
        SCallResult Result = Get(m_Xml.m_pElementClass, pElement, "childrenCount");
        // -1 can never be a real count, so it marks a failed read.
        return Result.m_bOk ? static_cast<CArgumentLongInteger*>(Result.m_pResult.Get())->m_Value : -1;
    }

    /// An attribute method's answer as text: the value, or "error: <message>".
    std::string Attribute(CBaseObject* pElement, const char* szMethod, const char* szName)
    {
        Args Name;
        Name.Str(szName);
        SCallResult Result = CallNative(m_Xml.m_pElementClass->GetFunction(szMethod), Name, &m_Scripting, pElement);
        if (!Result.m_bOk)
            return "error: " + Result.m_strError;
        const CArgument* pValue = Result.m_pResult.Get();
        switch (pValue->GetType())
        {
        case ARGUMENT_STRING:
            return static_cast<const CArgumentString*>(pValue)->GetString();
        case ARGUMENT_BOOLEAN:
            return static_cast<const CArgumentBoolean*>(pValue)->m_bValue ? "true" : "false";
        // Integers and floats get an "i" or "f" prefix, so "i12" cannot match the string "12".
        // std::to_string prints six decimals, so 2.5 becomes "f2.500000".
        case ARGUMENT_INTEGER:
            return "i" + std::to_string(static_cast<const CArgumentInteger*>(pValue)->m_Value);
        case ARGUMENT_FLOAT:
            return "f" + std::to_string(static_cast<const CArgumentFloat*>(pValue)->m_Value);
        default:
            // Any other answer type is reported by its type name.
            return GetArgumentTypeName(pValue->GetType());
        }
    }

    void Clear(CBaseObject* pElement)
    {
        Args None;
        EXPECT_TRUE(CallNative(m_Xml.m_pElementClass->GetFunction("clear"), None, &m_Scripting, pElement).m_bOk);
    }

    CScripting m_Scripting;
    CXmlInterface m_Xml;
};

} // namespace

TEST_F(XmlClasses, ALoadedDocumentIsATreeOfElementViews)
{
    Strong<CBaseObject> pDocument = Construct(m_Xml.m_pDocumentClass);
    // Before any load, rootElement answers no object.
    EXPECT_EQ(Root(pDocument.Get()), nullptr) << "a new document has no root";
    bool bLoaded = false;
    Load(pDocument, DOCUMENT, bLoaded);
    ASSERT_TRUE(bLoaded);

    CBaseObject* pRoot = Root(pDocument.Get());
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(Text(pRoot, "name"), "meta");
    // The root has two children, "script" and "file". "inner" belongs to "file" and is not counted
    // here.
    EXPECT_EQ(ChildrenCount(pRoot), 2);
    EXPECT_EQ(Object(Get(m_Xml.m_pElementClass, pRoot, "parent")), nullptr);
    std::vector<CBaseObject*> Kids = Children(pRoot);
    ASSERT_EQ(Kids.size(), 2u);
    EXPECT_EQ(Text(Kids[0], "name"), "script");
    EXPECT_EQ(Text(Kids[1], "name"), "file");
    EXPECT_EQ(Object(Get(m_Xml.m_pElementClass, Kids[1], "parent")), pRoot);
    EXPECT_EQ(ChildrenCount(Kids[1]), 1) << "subtrees are built whole";
    // Two reads of children must give the same object pointers, not new wrappers each time.
    EXPECT_EQ(Children(pRoot), Kids) << "the same objects every time";

    // The attribute map is a copy: changing it leaves the element as it was.
    SCallResult Attributes = Get(m_Xml.m_pElementClass, Kids[0], "attributes");
    ASSERT_TRUE(Attributes.m_bOk);
    auto* pMap = static_cast<CArgumentMap*>(Attributes.m_pResult.Get());
    // All nine attributes are present. The copy is then changed, and the element still answers
    // "main.lua".
    EXPECT_EQ(pMap->GetCount(), 9u);
    pMap->Set("src", new CArgumentString("changed"));
    EXPECT_EQ(Attribute(Kids[0], "getStringAttribute", "src"), "main.lua");
}

TEST_F(XmlClasses, AttributeReadersParseAsDocumentedAndNameWhatIsMissing)
{
    Strong<CBaseObject> pDocument = Construct(m_Xml.m_pDocumentClass);
    bool bLoaded = false;
    Load(pDocument, DOCUMENT, bLoaded);
    CBaseObject* pScript = Children(Root(pDocument.Get()))[0];

    struct tCase
    {
        const char* m_szMethod;
        const char* m_szName;
        const char* m_szExpected;
    };
    // Names match case-sensitively, so "TYPE" fails. The integer reader takes the leading digits
    // of "12abc" and gives 0 for "none" instead of failing. The bool reader accepts "true" and "0"
    // but refuses "TRUE" with the missing-attribute message.
    const tCase CASES[] = {
        {"getStringAttribute", "type", "server"},
        {"getStringAttribute", "TYPE", "error: attribute TYPE doesn't exist"},
        {"getIntegerAttribute", "n", "i12"},
        {"getIntegerAttribute", "neg", "i-7"},
        {"getIntegerAttribute", "x", "i0"},
        {"getIntegerAttribute", "missing", "error: attribute missing doesn't exist"},
        {"getFloatAttribute", "f", "f2.500000"},
        {"getBoolAttribute", "on", "true"},
        {"getBoolAttribute", "off", "false"},
        {"getBoolAttribute", "loud", "error: attribute loud doesn't exist"},
    };
    for (const tCase& Case : CASES)
        EXPECT_EQ(Attribute(pScript, Case.m_szMethod, Case.m_szName), Case.m_szExpected)
            << Case.m_szMethod << " " << Case.m_szName;
}

TEST_F(XmlClasses, AFailedLoadKeepsTheRootAndASecondLoadReplacesIt)
{
    Strong<CBaseObject> pDocument = Construct(m_Xml.m_pDocumentClass);
    bool bLoaded = false;
    Load(pDocument, DOCUMENT, bLoaded);
    // The Strong keeps the first root alive through the later loads, so its tree can be read at
    // the end.
    Strong<CBaseObject> pFirstRoot(Root(pDocument.Get()));
    for (const char* szBroken : {"", "<a><b></a>", "not xml at all", "\x01\x02\x03\x04"})
    {
        // Each broken input must fail and leave the current root in place.
        Load(pDocument, szBroken, bLoaded);
        EXPECT_FALSE(bLoaded) << szBroken;
        EXPECT_EQ(Root(pDocument.Get()), pFirstRoot.Get());
    }
    Load(pDocument, "<other/>", bLoaded);
    EXPECT_TRUE(bLoaded);
    EXPECT_EQ(Text(Root(pDocument.Get()), "name"), "other");
    // The old root a script still holds keeps its whole tree.
    EXPECT_EQ(ChildrenCount(pFirstRoot.Get()), 2);
    // The first root's second child is "file", and its only child is "inner".
    EXPECT_EQ(Text(Children(Children(pFirstRoot.Get())[1])[0], "name"), "inner");
}

TEST_F(XmlClasses, ClearAndTheEndOfAnAncestorLeaveHeldElementsWhole)
{
    Strong<CBaseObject> pDocument = Construct(m_Xml.m_pDocumentClass);
    bool bLoaded = false;
    Load(pDocument, DOCUMENT, bLoaded);
    // These Strong references keep the three elements alive through the clear and the reloads that
    // follow.
    Strong<CBaseObject> pRoot(Root(pDocument.Get()));
    Strong<CBaseObject> pScript(Children(pRoot.Get())[0]);
    Strong<CBaseObject> pFile(Children(pRoot.Get())[1]);

    Clear(pScript.Get()); // no children: nothing changes
    EXPECT_EQ(Attribute(pScript.Get(), "getStringAttribute", "src"), "main.lua");

    // Clearing the root empties its child list and detaches every child still held.
    Clear(pRoot.Get());
    EXPECT_EQ(ChildrenCount(pRoot.Get()), 0);
    EXPECT_TRUE(Children(pRoot.Get()).empty());
    EXPECT_EQ(Object(Get(m_Xml.m_pElementClass, pScript.Get(), "parent")), nullptr) << "the parent let go of it";
    EXPECT_EQ(Attribute(pScript.Get(), "getStringAttribute", "src"), "main.lua") << "its own chunk lives on";
    // "file" is held, yet its own child "inner" is cleared along with its ancestor.
    EXPECT_EQ(ChildrenCount(pFile.Get()), 0) << "cleared with its ancestor";

    // A root that goes while a child is held: the child keeps its own data, without parent.
    Load(pDocument, DOCUMENT, bLoaded);
    Strong<CBaseObject> pHeld(Children(Root(pDocument.Get()))[1]);
    // Here only "file" is held when its root goes away. It keeps its attribute but loses its
    // children, unlike a root held through a reload, which keeps its whole tree.
    Load(pDocument, "<other/>", bLoaded); // the old root's last reference goes
    EXPECT_EQ(Object(Get(m_Xml.m_pElementClass, pHeld.Get(), "parent")), nullptr);
    EXPECT_EQ(Attribute(pHeld.Get(), "getStringAttribute", "src"), "a.png");
    EXPECT_EQ(ChildrenCount(pHeld.Get()), 0);
}

TEST_F(XmlClasses, ANewElementIsEmpty)
{
    Strong<CBaseObject> pElement = Construct(m_Xml.m_pElementClass);
    EXPECT_EQ(Text(pElement.Get(), "name"), "");
    EXPECT_EQ(Text(pElement.Get(), "text"), "");
    EXPECT_EQ(ChildrenCount(pElement.Get()), 0);
    EXPECT_EQ(Object(Get(m_Xml.m_pElementClass, pElement.Get(), "parent")), nullptr);
    SCallResult Attributes = Get(m_Xml.m_pElementClass, pElement.Get(), "attributes");
    ASSERT_TRUE(Attributes.m_bOk);
    EXPECT_EQ(static_cast<CArgumentMap*>(Attributes.m_pResult.Get())->GetCount(), 0u);
}

TEST_F(XmlClasses, AStoppingResourceClosesTheDocumentsItMade)
{
    static int s_aResources[2];
    auto Make = [this](int i)
    {
        const ReflectedClass* pClass = m_Xml.m_pDocumentClass;
        Args None;
        // The native state carries a resource pointer, and the constructor ties the new document
        // to it; RemoveResource later closes documents by that pointer. Each resource is only an
        // address taken from the static array.
        CNativeState State(&m_Scripting, reinterpret_cast<CResource*>(&s_aResources[i]), &None.Get());
        EXPECT_TRUE(pClass->m_Constructor.Call(&State, 0, pClass->m_pConstructorUserData));
        return Strong<CBaseObject>(static_cast<CArgumentObject*>(State.GetReturnArgument())->GetObject());
    };
    Strong<CBaseObject> pMine = Make(0), pTheirs = Make(1);
    bool bLoaded = false;
    Load(pMine, DOCUMENT, bLoaded);
    Load(pTheirs, DOCUMENT, bLoaded);
    Strong<CBaseObject> pHeld(Children(Root(pMine.Get()))[0]);
    // This document loses its last reference at once, so RemoveResource counts only pMine and
    // answers 1, not 2.
    Make(0); // made and forgotten at once

    // RemoveResource answers how many documents it closed. The second call finds none left.
    EXPECT_EQ(m_Xml.RemoveResource(reinterpret_cast<CResource*>(&s_aResources[0])), 1u);
    EXPECT_EQ(Root(pMine.Get()), nullptr);
    EXPECT_NE(Root(pTheirs.Get()), nullptr) << "another resource's document stays open";
    EXPECT_EQ(Attribute(pHeld.Get(), "getStringAttribute", "src"), "main.lua") << "a held element lives on";
    EXPECT_EQ(m_Xml.RemoveResource(reinterpret_cast<CResource*>(&s_aResources[0])), 0u);
}
