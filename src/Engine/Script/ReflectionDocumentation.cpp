// The documentation walk of the reflection tree.
#include "Engine/Script/ReflectionDocumentation.h"

#include "Engine/Script/Argument.h"
#include "Engine/Script/ReflectedNamespace.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Lumen3D
{

namespace
{

// Walks namespaces in tree order but nests every class inside its base's BeginClass/EndClass pair
// when that base belongs to the walked tree, so the visitor sees the inheritance hierarchy rather
// than the namespace layout for classes.
class CDocumentationWalk
{
public:
    CDocumentationWalk(const ReflectedNamespace& Root, IReflectionVisitor& Visitor) : m_Visitor(Visitor)
    {
        // Every class must be known before any base is looked up, since a base may sit in a later
        // namespace than its derived class.
        Collect(Root);
        for (const ReflectedClass* pClass : m_Order)
            if (pClass->GetBaseClass() && m_Known.count(pClass->GetBaseClass()))
                m_Derived[pClass->GetBaseClass()].push_back(pClass);
    }

    void Namespace(const ReflectedNamespace& Namespace)
    {
        // Order per namespace: properties, functions, top-level classes, child namespaces, then
        // EndNamespace.
        m_Visitor.BeginNamespace(Namespace);
        for (const auto& pProperty : Namespace.GetProperties())
            m_Visitor.VisitProperty(*pProperty);
        for (const auto& pFunction : Namespace.GetFunctions())
            m_Visitor.VisitFunction(*pFunction);
        // A class whose base lies outside the walked tree has nowhere else to go.
        for (const auto& pClass : Namespace.GetClasses())
            if (pClass->GetBaseClass() == nullptr || !m_Known.count(pClass->GetBaseClass()))
                Class(*pClass);
        for (const auto& pChild : Namespace.GetNamespaces())
            this->Namespace(*pChild);
        m_Visitor.EndNamespace(Namespace);
    }

private:
    void Collect(const ReflectedNamespace& Namespace)
    {
        for (const auto& pClass : Namespace.GetClasses())
        {
            // m_Known answers "is this base in the tree", while m_Order keeps a stable depth-first
            // order, so derived lists come out the same on every walk.
            m_Known.insert(pClass.get());
            m_Order.push_back(pClass.get());
        }
        for (const auto& pChild : Namespace.GetNamespaces())
            Collect(*pChild);
    }

    void Class(const ReflectedClass& Class)
    {
        m_Visitor.BeginClass(Class);
        for (const auto& pProperty : Class.GetProperties())
            m_Visitor.VisitProperty(*pProperty);
        for (const auto& pFunction : Class.GetFunctions())
            m_Visitor.VisitFunction(*pFunction);
        // A class has one base, so it sits in at most one derived list, and a class with an
        // unknown base is only reached from its namespace. Each class is therefore visited once.
        auto it = m_Derived.find(&Class);
        if (it != m_Derived.end())
            for (const ReflectedClass* pDerived : it->second)
                this->Class(*pDerived);
        m_Visitor.EndClass(Class);
    }

    IReflectionVisitor& m_Visitor;
    std::unordered_set<const ReflectedClass*> m_Known;
    std::vector<const ReflectedClass*> m_Order;
    std::unordered_map<const ReflectedClass*, std::vector<const ReflectedClass*>> m_Derived;
};

} // namespace

void WalkReflection(const ReflectedNamespace& Root, IReflectionVisitor& Visitor)
{
    // The walker is a temporary, rebuilt per call, so its lookups always match the tree as it is
    // now.
    CDocumentationWalk(Root, Visitor).Namespace(Root);
}

const char* GetDocumentationTypeName(uint8_t ucType)
{
    switch (ucType)
    {
    case ARGUMENT_NIL:
        return "void";
    case ARGUMENT_BOOLEAN:
        return "bool";
    case ARGUMENT_STRING:
        return "string";
    case ARGUMENT_INTEGER:
        return "int";
    case ARGUMENT_FLOAT:
    // Float and double both read as "number".
    case ARGUMENT_DOUBLE:
        return "number";
    case ARGUMENT_NETOBJECT:
        return "NetObject";
    case ARGUMENT_OBJECT:
        return "Object";
    case ARGUMENT_VECTOR2D:
        return "Vector2D";
    case ARGUMENT_VECTOR3D:
        return "Vector3D";
    case ARGUMENT_VECTOR4D:
        return "Vector4D";
    case ARGUMENT_MATRIX4X4:
        return "Matrix4x4";
    case ARGUMENT_LONGINTEGER:
        return "int64";
    default:
        // Unlisted codes give null, so callers must check before printing.
        return nullptr;
    }
}

namespace
{
const char* ParameterName(char cLetter)
{
    switch (cLetter)
    {
    case 'b':
        return "boolean";
    case 'i':
        return "integer";
    case 'f':
        return "float";
    case 's':
        return "string";
    case 'c':
        return "function";
    case 'x':
        return "object";
    case 'z':
        return "Vector2D";
    case 'v':
        return "Vector3D";
    case '.':
        return "any";
    default:
        // Unknown letters still print, as "value".
        return "value";
    }
}
} // namespace

// Examples: "iii|i" gives "(integer, integer, integer[, integer])", "|ii" gives "([integer[,
// integer]])", and "txx*" gives "(object, object, ...)".
std::string DescribeParameters(std::string_view TypeString)
{
    std::string strText = "(";
    bool bFirst = true;
    bool bOptional = false;
    int iOpenBrackets = 0;
    for (char cLetter : TypeString)
    {
        // 't' is skipped entirely: it prints nothing and takes no comma.
        if (cLetter == 't')
            continue;
        if (cLetter == '|')
        {
            bOptional = true;
            continue;
        }
        // '*' prints "..." and never opens a bracket, even after '|'.
        const bool bRepeat = cLetter == '*';
        // Optional parameters nest: each may be given only when the ones before it are.
        if (bOptional && !bRepeat)
        {
            strText += "[";
            ++iOpenBrackets;
        }
        if (!bFirst)
            strText += ", ";
        strText += bRepeat ? "..." : ParameterName(cLetter);
        bFirst = false;
    }
    // All brackets close together at the end, which is what nests them.
    strText.append(static_cast<size_t>(iOpenBrackets), ']');
    return strText + ")";
}

} // namespace Lumen3D
