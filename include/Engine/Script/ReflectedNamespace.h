// ReflectedNamespace: a node of the reflection tree. It holds functions,
// properties, classes and child namespaces, and remembers the well-known
// classes created in it, which the bindings use to box vectors, matrices and
// streams.
#pragma once

#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/WellKnownClass.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Lumen3D
{

class ReflectedNamespace
{
public:
    explicit ReflectedNamespace(std::string_view Name) : m_strName(Name) {}
    ~ReflectedNamespace();
    ReflectedNamespace(const ReflectedNamespace&) = delete;
    ReflectedNamespace& operator=(const ReflectedNamespace&) = delete;

    const std::string& GetName() const { return m_strName; }
    /// The second name bindings publish the namespace under; empty for none.
    const std::string& GetAlias() const { return m_strAlias; }
    void SetAlias(std::string_view Alias) { m_strAlias = Alias; }

    /// The child of that name (byte-wise), created empty when there is none.
    ReflectedNamespace* AddNamespace(std::string_view Name);
    /// A new class; a name that exists already is added again, not merged.
    ReflectedClass* NewClass(std::string_view Name, ReflectedClass* pBaseClass);
    ReflectedFunction* RegisterFunction(std::string_view Name, std::string_view TypeString, tNativeFunction pfnNative,
                                        void* pUserData, int iFlags = 0);
    ReflectedFunction* RegisterFunction(const ScriptFunction& Function, void* pUserData, int iFlags = 0);
    /// Adds a property; without setter it is read-only.
    ReflectedProperty* AddProperty(void* pUserData, std::string_view Name, uint8_t ucType, tNativeFunction pfnGetter,
                                   tNativeFunction pfnSetter);
    ReflectedProperty* AddProperty(void* pUserData, std::string_view Name, uint8_t ucType,
                                   const ScriptFunction& Getter, const ScriptFunction& Setter);

    /// Deletes everything below this namespace; every class is cleared (derived ones first) before any goes.
    void Clear();

    /// Direct lookups by exact name; null when absent (the first match for classes).
    ReflectedNamespace* FindNamespace(std::string_view Name) const;
    ReflectedClass* FindClass(std::string_view Name) const;
    ReflectedFunction* FindFunction(std::string_view Name) const;
    ReflectedProperty* FindProperty(std::string_view Name) const;

    const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const { return m_Functions; }
    const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const { return m_Properties; }
    const std::vector<std::unique_ptr<ReflectedClass>>& GetClasses() const { return m_Classes; }
    const std::vector<std::unique_ptr<ReflectedNamespace>>& GetNamespaces() const { return m_Namespaces; }

    /// The last class of that well-known name created in this namespace, or null.
    ReflectedClass* GetWellKnownClass(eWellKnownClass eClass) const
    {
        return eClass < WELLKNOWN_COUNT ? m_WellKnownClasses[eClass] : nullptr;
    }

private:
    void CollectClasses(std::vector<ReflectedClass*>& Classes) const;
    void DeleteContents();

    std::string m_strName;
    std::string m_strAlias;
    std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
    std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
    std::vector<std::unique_ptr<ReflectedClass>> m_Classes;
    std::vector<std::unique_ptr<ReflectedNamespace>> m_Namespaces;
    ReflectedClass* m_WellKnownClasses[WELLKNOWN_COUNT] = {};
};

} // namespace Lumen3D
