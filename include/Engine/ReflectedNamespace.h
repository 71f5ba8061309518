// ReflectedNamespace: a node of the reflection tree. It holds functions,
// properties, classes and child namespaces, and remembers the well-known
// classes ("Stream", "Matrix4x4", "Vec2", "Vec3") created in it, which the
// bindings use to box vectors, matrices and streams.
#pragma once

#include "Engine/ReflectedClass.h"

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

    ReflectedClass* GetStreamClass() const { return m_pStreamClass; }
    ReflectedClass* GetMatrix4x4Class() const { return m_pMatrix4x4Class; }
    ReflectedClass* GetVec2Class() const { return m_pVec2Class; }
    ReflectedClass* GetVec3Class() const { return m_pVec3Class; }

private:
    void CollectClasses(std::vector<ReflectedClass*>& Classes) const;
    void DeleteContents();

    std::string m_strName;
    std::string m_strAlias;
    std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
    std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
    std::vector<std::unique_ptr<ReflectedClass>> m_Classes;
    std::vector<std::unique_ptr<ReflectedNamespace>> m_Namespaces;
    ReflectedClass* m_pStreamClass = nullptr;
    ReflectedClass* m_pMatrix4x4Class = nullptr;
    ReflectedClass* m_pVec2Class = nullptr;
    ReflectedClass* m_pVec3Class = nullptr;
};

} // namespace Lumen3D
