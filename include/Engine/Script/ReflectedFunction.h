// The leaf records of the reflection tree: a registered function (a native
// entry with its user data and flags) and a property (getter, setter, the type
// of its value for documentation, user data and flags).
#pragma once

#include "Engine/Script/ScriptFunction.h"

#include <cstdint>
#include <string>

namespace Lumen3D
{

/// Flag bit of functions and properties kept only for old scripts; the documentation marks them.
constexpr int REFLECTED_FLAG_OBSOLETE = 1;

class ReflectedFunction
{
public:
    ReflectedFunction(ScriptFunction Function, void* pUserData, int iFlags)
        : m_iFlags(iFlags), m_Function(std::move(Function)), m_pUserData(pUserData)
    {
    }

    /// Calls the function with its registered user data.
    bool Call(CNativeState* pState, int iArgumentCount) const
    {
        return m_Function.Call(pState, iArgumentCount, m_pUserData);
    }
    const std::string& GetName() const { return m_Function.m_strName; }
    bool IsObsolete() const { return (m_iFlags & REFLECTED_FLAG_OBSOLETE) != 0; }

    int m_iFlags;
    ScriptFunction m_Function;
    void* m_pUserData;
};

class ReflectedProperty
{
public:
    ReflectedProperty(std::string_view Name, uint8_t ucType, ScriptFunction Getter, ScriptFunction Setter,
                      void* pUserData)
        : m_Getter(std::move(Getter)), m_Setter(std::move(Setter)), m_strName(Name), m_ucType(ucType),
          m_pUserData(pUserData)
    {
    }

    const std::string& GetName() const { return m_strName; }
    bool IsReadOnly() const { return !m_Setter.IsSet(); }
    bool IsObsolete() const { return (m_iFlags & REFLECTED_FLAG_OBSOLETE) != 0; }

    int m_iFlags = 0;
    ScriptFunction m_Getter;
    ScriptFunction m_Setter;
    std::string m_strName;
    /// The script value tag of the property's value; documentation only.
    uint8_t m_ucType;
    void* m_pUserData;
};

} // namespace Lumen3D
