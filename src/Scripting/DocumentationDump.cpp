// The documentation dump ("dumpdoc"): the script constants, event types, commands and
// the whole reflection tree written as four XML files into "Documentation" beside
// the executable, and the same as one browsable page, index.html.
#include "Engine/Core/Context.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "Engine/Script/ReflectionDocumentation.h"
#include "HtmlReference.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"

#include <cstdio>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <vector>

namespace Lumen3D
{

namespace
{
// Written as an XML comment at the top of Documentation.xml so that readers of each Function's
// Mask attribute can decode it; the leading and trailing spaces keep the text apart from the
// comment delimiters.
const char g_szTypeStringHelp[] =
    " Mask letters: t this-call (not an argument), b boolean, i integer, f float, s string, c function, x object, "
    "z Vector2D, v Vector3D, . any; '|' makes the rest optional and '*' repeats the one before it. ";

// Mirrors the reflection walk into XML: the top of m_Stack is the element that receives new
// children, Begin calls push a new parent and End calls pop it. The XML nesting therefore follows
// the walk, as long as every Begin is matched by its End.
class CDocumentationWriter final : public IReflectionVisitor
{
public:
    // The root is seeded as the first parent so top-level members attach to it; balanced Begin/End
    // calls leave it as the only entry when the walk ends.
    CDocumentationWriter(tinyxml2::XMLDocument& Document, tinyxml2::XMLElement* pRoot) : m_Document(Document)
    {
        m_Stack.push_back(pRoot);
    }

    void BeginNamespace(const ReflectedNamespace& Namespace) override
    {
        // The namespace element stays the current parent until the matching EndNamespace.
        Push("Namespace")->SetAttribute("Name", Namespace.GetName().c_str());
    }
    // Returns to the enclosing element, so this must pair with the BeginNamespace that pushed it.
    void EndNamespace(const ReflectedNamespace&) override { m_Stack.pop_back(); }
    void BeginClass(const ReflectedClass& Class) override
    {
        Push("Class")->SetAttribute("Name", Class.GetName().c_str());
    }
    void EndClass(const ReflectedClass&) override { m_Stack.pop_back(); }
    // Properties are leaves: they are appended to the current parent but never become one.
    void VisitProperty(const ReflectedProperty& Property) override
    {
        tinyxml2::XMLElement* pElement = Add("Property");
        pElement->SetAttribute("Name", Property.GetName().c_str());
        pElement->SetAttribute("ReadOnly", Property.IsReadOnly());
        pElement->SetAttribute("Obsolete", Property.IsObsolete());
        // The Type attribute is left out when the type has no documentation name; the HTML page
        // shows "any" for the same case.
        if (const char* szType = GetDocumentationTypeName(Property.m_ucType))
            pElement->SetAttribute("Type", szType);
    }
    // Mask is the raw type string, read with the letter key in g_szTypeStringHelp;
    // RequiredArguments comes from the function itself, not from the mask.
    void VisitFunction(const ReflectedFunction& Function) override
    {
        tinyxml2::XMLElement* pElement = Add("Function");
        pElement->SetAttribute("Name", Function.GetName().c_str());
        pElement->SetAttribute("Mask", Function.m_Function.m_strTypeString.c_str());
        pElement->SetAttribute("RequiredArguments", Function.m_Function.GetRequiredArguments());
        pElement->SetAttribute("Obsolete", Function.IsObsolete());
    }

private:
    // The element is created by the document and linked under the current parent, so the document
    // owns it.
    tinyxml2::XMLElement* Add(const char* szName)
    {
        tinyxml2::XMLElement* pElement = m_Document.NewElement(szName);
        m_Stack.back()->InsertEndChild(pElement);
        return pElement;
    }
    tinyxml2::XMLElement* Push(const char* szName)
    {
        tinyxml2::XMLElement* pElement = Add(szName);
        m_Stack.push_back(pElement);
        return pElement;
    }

    tinyxml2::XMLDocument& m_Document;
    // Non-owning pointers into m_Document's tree, with the root at the bottom.
    std::vector<tinyxml2::XMLElement*> m_Stack;
};

bool Save(tinyxml2::XMLDocument& Document, const std::string& strPath)
{
    // Only XML_SUCCESS counts as written; any other tinyxml2 code gives false.
    return Document.SaveFile(strPath.c_str()) == tinyxml2::XML_SUCCESS;
}

bool Save(const std::string& strText, const std::string& strPath)
{
    // Binary mode writes the bytes unchanged, with no newline translation.
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bWritten = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    // fclose runs even after a short write, so the file is always closed once opened; the result
    // is true only when both the write and the close succeeded.
    return std::fclose(pFile) == 0 && bWritten;
}

/// Puts the reference page where the HTTP server serves it, as /docs/index.html. Written under a hidden name
/// (never served) and renamed when complete, so a reader meanwhile gets the old page or the new one.
bool Publish(CFileSystem& Files, const std::string& strReference)
{
    // The hidden name is created first; if that fails, the served page is left untouched.
    Strong<Stream> pPage = Files.Create("/htdocs/docs/.index.html.part");
    if (!pPage)
        return false;
    const bool bWritten = pPage->Write(strReference.data(), strReference.size()) == strReference.size();
    pPage = Strong<Stream>(); // closed before it takes its name
    // The rename is skipped after a short write, so a partial page never takes the served name.
    return bWritten && Files.Rename("/htdocs/docs/.index.html.part", "/htdocs/docs/index.html");
}
} // namespace

// Builds four XML documents and the HTML page in memory, then saves them in a fixed order. It
// returns false without a context, a file system or a resolved root path.
bool CResourceMgr::DumpDocumentation()
{
    Context* pContext = GetContext();
    std::string strRoot;
    // ResolvePath fills strRoot, which becomes the base of the output folder.
    if (!pContext || !pContext->GetFileSystem() || !pContext->GetFileSystem()->ResolvePath(strRoot))
        return false;
    const std::string strFolder = strRoot + "/Documentation";
    // The result is not checked: a folder that already exists lets the saves go ahead, and a
    // folder that cannot be made shows up as the first Save failing.
    mkdir(strFolder.c_str(), 0755);

    tinyxml2::XMLDocument Defines;
    tinyxml2::XMLElement* pDefines = Defines.NewElement("Defines");
    Defines.InsertEndChild(pDefines);
    for (const CDefineHandlers::Definition& Definition : m_Defines.GetDefinitions())
    {
        tinyxml2::XMLElement* pDefine = Defines.NewElement("Define");
        pDefine->SetAttribute("Name", Definition.m_strName.c_str());
        // Signed definitions go through GetSigned so that negative values keep their sign; all
        // others are written from the unsigned m_uiValue.
        if (Definition.m_eKind == CDefineHandlers::DEFINITION_SIGNED)
            pDefine->SetAttribute("Value", Definition.GetSigned());
        else
            pDefine->SetAttribute("Value", Definition.m_uiValue);
        pDefines->InsertEndChild(pDefine);
    }

    tinyxml2::XMLDocument Events;
    tinyxml2::XMLElement* pEvents = Events.NewElement("EventTypes");
    Events.InsertEndChild(pEvents);
    for (const auto& [uiKey, pType] : m_EventHandlers.GetEventTypes())
    {
        // Each type's description is written as a comment just before its element, so it reads as
        // that element's note.
        pEvents->InsertEndChild(Events.NewComment(pType->m_strDescription.c_str()));
        tinyxml2::XMLElement* pEvent = Events.NewElement("EventType");
        pEvent->SetAttribute("Name", pType->m_strName.c_str());
        pEvent->SetAttribute("Hash", uiKey);
        // A negative count means the event takes any number of arguments, so the attribute is
        // omitted.
        if (pType->m_iArgumentCount >= 0)
            pEvent->SetAttribute("Arguments", pType->m_iArgumentCount);
        pEvent->SetAttribute("CanPreventDefault", pType->m_bCanPreventDefault);
        pEvents->InsertEndChild(pEvent);
    }

    tinyxml2::XMLDocument Commands;
    tinyxml2::XMLElement* pCommands = Commands.NewElement("Commands");
    Commands.InsertEndChild(pCommands);
    // Commands appear in the order ForEachHandler yields them; unlike the help list and the HTML
    // page, they are not sorted.
    m_pCommandHandlers->ForEachHandler(
        [&](const CCommandHandler& Handler)
        {
            tinyxml2::XMLElement* pCommand = Commands.NewElement("Command");
            pCommand->SetAttribute("Name", Handler.m_strName.c_str());
            pCommand->SetAttribute("Hash", Handler.m_uiKey);
            pCommands->InsertEndChild(pCommand);
        });

    tinyxml2::XMLDocument Documentation;
    tinyxml2::XMLElement* pDocumentation = Documentation.NewElement("Documentation");
    Documentation.InsertEndChild(pDocumentation);
    // Inserted before the walk, so the mask key precedes the whole tree.
    pDocumentation->InsertEndChild(Documentation.NewComment(g_szTypeStringHelp));
    CDocumentationWriter Writer(Documentation, pDocumentation);
    // WalkReflection drives the writer's Begin, Visit and End calls over the root namespace, which
    // must exist because it is dereferenced.
    WalkReflection(*m_Scripting.GetRoot(), Writer);

    // Built once and used twice, for index.html on disk and for the published page.
    const std::string strReference =
        BuildHtmlReference(*m_Scripting.GetRoot(), m_EventHandlers, m_Defines, *m_pCommandHandlers);
    // && stops at the first failed save, but the files written before it stay on disk. Publish
    // runs only after all five disk writes succeed.
    return Save(Defines, strFolder + "/Defines.xml") && Save(Events, strFolder + "/EventTypes.xml") &&
           Save(Commands, strFolder + "/Commands.xml") && Save(Documentation, strFolder + "/Documentation.xml") &&
           Save(strReference, strFolder + "/index.html") && Publish(*pContext->GetFileSystem(), strReference);
}

} // namespace Lumen3D
