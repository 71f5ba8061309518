// Building and tearing down a namespace of the reflection tree.
#include "Engine/Script/ReflectedNamespace.h"

#include "Engine/Core/Assert.h"

#include <algorithm>
#include <iterator>

namespace Lumen3D
{

ReflectedNamespace::~ReflectedNamespace()
{
    // Clear runs before the member containers destroy themselves, because their own order would
    // free classes without the derived-before-base clearing that Clear keeps.
    Clear();
}

ReflectedNamespace* ReflectedNamespace::AddNamespace(std::string_view Name)
{
    // A second call with the same exact name returns the existing child, so a namespace never
    // holds two children of one name.
    if (ReflectedNamespace* pExisting = FindNamespace(Name))
        return pExisting;
    m_Namespaces.push_back(std::make_unique<ReflectedNamespace>(Name));
    return m_Namespaces.back().get();
}

ReflectedClass* ReflectedNamespace::NewClass(std::string_view Name, ReflectedClass* pBaseClass)
{
    // Duplicate class names are not rejected: both are kept, FindClass returns the earlier one,
    // and the well-known slot ends up on the later one.
    m_Classes.push_back(std::make_unique<ReflectedClass>(Name, pBaseClass));
    ReflectedClass* pClass = m_Classes.back().get();
    eWellKnownClass eWellKnown = FindWellKnownClass(Name);
    // WELLKNOWN_COUNT is the no-match result, so only names that FindWellKnownClass recognises
    // fill a slot.
    if (eWellKnown != WELLKNOWN_COUNT)
        m_WellKnownClasses[eWellKnown] = pClass;
    return pClass;
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(std::string_view Name, std::string_view TypeString,
                                                        tNativeFunction pfnNative, void* pUserData, int iFlags)
{
    return RegisterFunction(ScriptFunction(Name, TypeString, pfnNative), pUserData, iFlags);
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(const ScriptFunction& Function, void* pUserData, int iFlags)
{
    // The returned pointer stays valid when the vector grows, since only the unique_ptr moves, and
    // stays valid until DeleteContents or Clear frees it.
    m_Functions.push_back(std::make_unique<ReflectedFunction>(Function, pUserData, iFlags));
    return m_Functions.back().get();
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* pUserData, std::string_view Name, uint8_t ucType,
                                                   tNativeFunction pfnGetter, tNativeFunction pfnSetter)
{
    // Accessors of namespace properties are plain functions: no name, empty type string.
    ScriptFunction Getter, Setter;
    // A null getter or setter leaves that accessor default-constructed instead of wrapping a null
    // pointer.
    if (pfnGetter)
        Getter = ScriptFunction("", "", pfnGetter);
    if (pfnSetter)
        Setter = ScriptFunction("", "", pfnSetter);
    return AddProperty(pUserData, Name, ucType, Getter, Setter);
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* pUserData, std::string_view Name, uint8_t ucType,
                                                   const ScriptFunction& Getter, const ScriptFunction& Setter)
{
    m_Properties.push_back(std::make_unique<ReflectedProperty>(Name, ucType, Getter, Setter, pUserData));
    return m_Properties.back().get();
}

void ReflectedNamespace::CollectClasses(std::vector<ReflectedClass*>& Classes) const
{
    // Appends without clearing Classes, depth-first: this namespace's own classes, then each
    // child's subtree in order.
    for (const auto& pClass : m_Classes)
        Classes.push_back(pClass.get());
    for (const auto& pNamespace : m_Namespaces)
        pNamespace->CollectClasses(Classes);
}

void ReflectedNamespace::DeleteContents()
{
    m_Functions.clear();
    m_Properties.clear();
    m_Classes.clear();
    // Children are emptied before they are destroyed, so the Clear run by each child's destructor
    // finds nothing and no class is cleared twice.
    for (auto& pNamespace : m_Namespaces)
        pNamespace->DeleteContents();
    m_Namespaces.clear();
    // Without this, the slots would point at freed classes.
    std::fill(std::begin(m_WellKnownClasses), std::end(m_WellKnownClasses), nullptr);
}

void ReflectedNamespace::Clear()
{
    // A binding's data for a class may refer to what it stored for the base
    // class, wherever in the tree that lives. So every class of the subtree is
    // cleared before any is deleted, and a class only after the classes derived
    // from it.
    std::vector<ReflectedClass*> Classes;
    CollectClasses(Classes);
    std::vector<bool> Cleared(Classes.size(), false);
    // Each pass clears every class that has no uncleared derived class. With A the base of B and B
    // the base of C, the order A, B, C takes three passes, clearing C, then B, then A. The order
    // C, B, A takes one pass, because C is marked before B is examined.
    for (size_t uiLeft = Classes.size(); uiLeft > 0;)
    {
        size_t uiBefore = uiLeft;
        for (size_t i = 0; i < Classes.size(); ++i)
        {
            if (Cleared[i])
                continue;
            bool bHasDerived = false;
            for (size_t j = 0; j < Classes.size() && !bHasDerived; ++j)
                bHasDerived = !Cleared[j] && j != i && Classes[j]->GetBaseClass() == Classes[i];
            if (bHasDerived)
                continue;
            Classes[i]->Clear();
            Cleared[i] = true;
            --uiLeft;
        }
        LASSERT(uiLeft < uiBefore); // single inheritance has no cycles
        // A pass that clears nothing would repeat forever, so the loop stops and the remaining
        // classes are deleted without Clear.
        if (uiLeft == uiBefore)
            break;
    }
    DeleteContents();
}

ReflectedNamespace* ReflectedNamespace::FindNamespace(std::string_view Name) const
{
    // Searches direct children only, not deeper ones, and the first exact match wins.
    for (const auto& pNamespace : m_Namespaces)
        if (pNamespace->m_strName == Name)
            return pNamespace.get();
    return nullptr;
}

ReflectedClass* ReflectedNamespace::FindClass(std::string_view Name) const
{
    // Only classes held directly by this namespace are searched, not those of its children.
    for (const auto& pClass : m_Classes)
        if (pClass->GetName() == Name)
            return pClass.get();
    return nullptr;
}

ReflectedFunction* ReflectedNamespace::FindFunction(std::string_view Name) const
{
    for (const auto& pFunction : m_Functions)
        if (pFunction->GetName() == Name)
            return pFunction.get();
    return nullptr;
}

ReflectedProperty* ReflectedNamespace::FindProperty(std::string_view Name) const
{
    for (const auto& pProperty : m_Properties)
        if (pProperty->m_strName == Name)
            return pProperty.get();
    return nullptr;
}

} // namespace Lumen3D
