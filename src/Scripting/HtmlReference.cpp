// The reference page is generated text: every name in it comes from the API tree,
// which modules and scripts add to, so each one is escaped on the way in.
#include "HtmlReference.h"

#include "Engine/Data/DefineHandlers.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/ReflectedFunction.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "Engine/Script/ReflectionDocumentation.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/Resource.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

namespace Lumen3D
{

namespace
{

// Opens the document and the body; BuildHtmlReference closes both after the last section.
constexpr const char* PAGE_HEAD = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Script API reference</title>
<style>
body{font-family:system-ui,sans-serif;max-width:60em;margin:auto;padding:1em;line-height:1.4}
code,.sig{font-family:ui-monospace,monospace}.sig{background:#f4f4f4;padding:.1em .3em}
table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left}
.note{color:#777}nav ul{columns:3}
</style></head><body>
<h1>Script API reference</h1>
<p>Parameters in brackets are optional; <code>...</code> takes any number more of the one before it.
Methods are called on an object of their class (<code>object:method()</code> in Lua,
<code>object.method()</code> in Squirrel and JavaScript).</p>
)";

// Replaces &, <, > and " with entities, so "a<b" becomes "a&lt;b". Single quotes pass through, so
// output goes into text or double-quoted attributes only.
std::string Escape(std::string_view Text)
{
    std::string strOut;
    strOut.reserve(Text.size());
    for (char c : Text)
    {
        switch (c)
        {
        case '&':
            strOut += "&amp;";
            break;
        case '<':
            strOut += "&lt;";
            break;
        case '>':
            strOut += "&gt;";
            break;
        case '"':
            strOut += "&quot;";
            break;
        default:
            strOut += c;
        }
    }
    return strOut;
}

/// An anchor made only of safe characters, so names cannot break out of the attribute.
std::string Anchor(std::string_view Prefix, std::string_view Name)
{
    // Every character other than a letter, digit, dot or underscore becomes '-', so
    // Anchor("class-", "ui.Button 2") gives "class-ui.Button-2".
    std::string strOut(Prefix);
    for (char c : Name)
        strOut += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') ? c : '-';
    return strOut;
}

// Two buffers are filled in the same order, so the navigation list matches the sequence of body
// sections.
class CPageWriter
{
public:
    std::string m_strNav;
    std::string m_strBody;

    // Goes depth first: own members, then classes, then child namespaces. Paths build up as "ui",
    // then "ui.dlg"; the root has an empty path and is titled "Global functions" with the anchor
    // "ns-global".
    void Namespace(const ReflectedNamespace& Namespace, const std::string& strPath)
    {
        const std::string strTitle = strPath.empty() ? "Global functions" : "Namespace " + strPath;
        const std::string strAnchor = Anchor("ns-", strPath.empty() ? "global" : strPath);
        m_strNav += "<li><a href=\"#" + strAnchor + "\">" + Escape(strTitle) + "</a></li>\n";
        m_strBody += "<h2 id=\"" + strAnchor + "\">" + Escape(strTitle) + "</h2>\n";
        if (!Namespace.GetAlias().empty())
            m_strBody += "<p class=\"note\">Also reachable as <code>" + Escape(Namespace.GetAlias()) + "</code>.</p>\n";
        const std::string strPrefix = strPath.empty() ? "" : strPath + ".";
        Members(Namespace.GetFunctions(), Namespace.GetProperties(), strPrefix);
        for (const auto& pClass : Namespace.GetClasses())
            Class(*pClass, strPrefix);
        for (const auto& pChild : Namespace.GetNamespaces())
            this->Namespace(*pChild, strPrefix + pChild->GetName());
    }

private:
    void Class(const ReflectedClass& Class, const std::string& strPrefix)
    {
        const std::string strName = strPrefix + Class.GetName();
        const std::string strAnchor = Anchor("class-", strName);
        m_strNav += "<li><a href=\"#" + strAnchor + "\">class " + Escape(strName) + "</a></li>\n";
        m_strBody += "<h3 id=\"" + strAnchor + "\">class " + Escape(strName) + "</h3>\n";
        if (const ReflectedClass* pBase = Class.GetBaseClass())
            m_strBody += "<p>Extends <a href=\"#" + Anchor("class-", strPrefix + pBase->GetName()) + "\">" +
                         Escape(pBase->GetName()) + "</a>; its members are available too.</p>\n";
        // The constructor signature is the class name followed by the parameter text derived from
        // its type string.
        if (Class.m_Constructor.IsSet())
            m_strBody += "<p>Constructor: <span class=\"sig\">" + Escape(strName) +
                         Escape(DescribeParameters(Class.m_Constructor.m_strTypeString)) + "</span></p>\n";
        else
            m_strBody += "<p class=\"note\">Objects of this class are made by the server, not by scripts.</p>\n";
        // No prefix here, because methods are called on an object, not through the namespace path.
        Members(Class.GetFunctions(), Class.GetProperties(), "");
    }

    // Properties come first as a table, then functions as a list; a property with no documented
    // type is shown as "any".
    void Members(const std::vector<std::unique_ptr<ReflectedFunction>>& Functions,
                 const std::vector<std::unique_ptr<ReflectedProperty>>& Properties, const std::string& strPrefix)
    {
        if (!Properties.empty())
        {
            m_strBody += "<table><tr><th>Property</th><th>Type</th><th>Access</th></tr>\n";
            for (const auto& pProperty : Properties)
            {
                const char* szType = GetDocumentationTypeName(pProperty->m_ucType);
                m_strBody += "<tr><td><code>" + Escape(strPrefix + pProperty->GetName()) + "</code>" +
                             (pProperty->IsObsolete() ? " <span class=\"note\">(obsolete)</span>" : "") + "</td><td>" +
                             Escape(szType ? szType : "any") + "</td><td>" +
                             (pProperty->IsReadOnly() ? "read only" : "read and write") + "</td></tr>\n";
            }
            m_strBody += "</table>\n";
        }
        if (!Functions.empty())
        {
            m_strBody += "<ul>\n";
            for (const auto& pFunction : Functions)
                m_strBody += "<li><span class=\"sig\">" + Escape(strPrefix + pFunction->GetName()) +
                             Escape(DescribeParameters(pFunction->m_Function.m_strTypeString)) + "</span>" +
                             (pFunction->IsObsolete() ? " <span class=\"note\">(obsolete)</span>" : "") + "</li>\n";
            m_strBody += "</ul>\n";
        }
    }
};

// Collects the types and sorts them by name, so the table does not follow the key order of the
// map.
std::string Events(const CEventHandlers& Events)
{
    std::string strOut = "<h2 id=\"events\">Events</h2>\n<table><tr><th>Event</th><th>Arguments</th>"
                         "<th>Can be prevented</th><th>Description</th></tr>\n";
    std::vector<const CEventType*> Types;
    for (const auto& [uiKey, pType] : Events.GetEventTypes())
        Types.push_back(pType.get());
    std::sort(Types.begin(), Types.end(),
              [](const CEventType* a, const CEventType* b) { return a->m_strName < b->m_strName; });
    for (const CEventType* pType : Types)
        strOut += "<tr><td><code>" + Escape(pType->m_strName) + "</code></td><td>" +
                  (pType->m_iArgumentCount >= 0 ? std::to_string(pType->m_iArgumentCount) : "any") + "</td><td>" +
                  (pType->m_bCanPreventDefault ? "yes" : "no") + "</td><td>" + Escape(pType->m_strDescription) +
                  "</td></tr>\n";
    return strOut + "</table>\n<p>Handlers receive the event object first, then the arguments.</p>\n";
}

// Rows follow GetDefinitions order; signed values keep their sign, as in Defines.xml.
std::string Constants(const CDefineHandlers& Defines)
{
    std::string strOut = "<h2 id=\"constants\">Constants</h2>\n<table><tr><th>Name</th><th>Value</th></tr>\n";
    for (const CDefineHandlers::Definition& Definition : Defines.GetDefinitions())
        strOut += "<tr><td><code>" + Escape(Definition.m_strName) + "</code></td><td>" +
                  (Definition.m_eKind == CDefineHandlers::DEFINITION_SIGNED ? std::to_string(Definition.GetSigned())
                                                                            : std::to_string(Definition.m_uiValue)) +
                  "</td></tr>\n";
    return strOut + "</table>\n";
}

// Uses the same description fallback as the help command, except that a command with neither a
// description nor a resource gets an empty cell.
std::string Commands(const CCommandHandlers& Commands)
{
    std::vector<std::pair<std::string, std::string>> Rows;
    Commands.ForEachHandler(
        [&Rows](const CCommandHandler& Handler)
        {
            std::string strDescription = Handler.m_strDescription;
            if (strDescription.empty() && Handler.m_pResource)
                strDescription = "A command of the resource " + Handler.m_pResource->m_strName;
            Rows.emplace_back(Handler.m_strName, strDescription);
        });
    // Sorted by name, then by description.
    std::sort(Rows.begin(), Rows.end());
    std::string strOut = "<h2 id=\"commands\">Console commands</h2>\n<table><tr><th>Command</th><th>Description</th>"
                         "</tr>\n";
    for (const auto& [strName, strDescription] : Rows)
        strOut += "<tr><td><code>" + Escape(strName) + "</code></td><td>" + Escape(strDescription) + "</td></tr>\n";
    return strOut + "</table>\n";
}

} // namespace

std::string BuildHtmlReference(const ReflectedNamespace& Root, const CEventHandlers& EventHandlers,
                               const CDefineHandlers& Defines, const CCommandHandlers& CommandHandlers)
{
    CPageWriter Writer;
    // The tree is walked before the page is assembled, so the navigation list is complete when it
    // is inserted.
    Writer.Namespace(Root, "");
    std::string strPage = PAGE_HEAD;
    // The three fixed links point at ids that the Events, Constants and Commands sections emit.
    strPage += "<nav><ul>\n" + Writer.m_strNav +
               "<li><a href=\"#events\">Events</a></li>\n<li><a href=\"#constants\">Constants</a></li>\n"
               "<li><a href=\"#commands\">Console commands</a></li>\n</ul></nav>\n";
    strPage += Writer.m_strBody;
    strPage += Events(EventHandlers);
    strPage += Constants(Defines);
    strPage += Commands(CommandHandlers);
    return strPage + "</body></html>\n";
}

} // namespace Lumen3D
