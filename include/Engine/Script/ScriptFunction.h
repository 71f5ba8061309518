// ScriptFunction: one callable native entry of the script interface, with its
// name and its type string. The type string ("tii|b") describes the parameters
// for documentation and for the bindings' declared parameter counts; natives
// check their own arguments through the call state.
//
// Type string letters: t this-call (not an argument), b boolean, i integer,
// f float, s string, c function, x object, z Vector2D, v Vector3D, . any;
// "|" makes the rest optional and "*" repeats the one before it.
#pragma once

#include <string>
#include <string_view>

namespace Lumen3D
{

class CNativeState;
namespace Interfaces
{
class INativeState;
}

/// The shape of every native function: call state, argument count, registered user data.
using tNativeFunction = bool (*)(CNativeState* pState, int iArgumentCount, void* pUserData);
/// The same shape across the plug-in boundary.
using tPluginNativeFunction = bool (*)(Interfaces::INativeState* pState, int iArgumentCount, void* pUserData);
/// Runs a plug-in entry with an engine call state; installed by the plug-in layer.
using tPluginCallAdaptor = bool (*)(tPluginNativeFunction pfnEntry, CNativeState* pState, int iArgumentCount,
                                    void* pUserData);

/// The adaptor through which plug-in entries are called; null until the plug-in layer exists.
extern tPluginCallAdaptor g_pfnPluginCallAdaptor;

/// The number of required arguments: the letters before the first '|' or '*', not counting 't'.
int CountRequiredArguments(std::string_view TypeString);

class ScriptFunction
{
public:
    ScriptFunction() = default;
    ScriptFunction(std::string_view Name, std::string_view TypeString, tNativeFunction pfnNative)
        : m_strName(Name), m_strTypeString(TypeString), m_pfnNative(pfnNative)
    {
    }
    ScriptFunction(std::string_view Name, std::string_view TypeString, tPluginNativeFunction pfnPlugin)
        : m_strName(Name), m_strTypeString(TypeString), m_pfnPlugin(pfnPlugin)
    {
    }

    /// Calls whichever entry is set; with none, fails with "Cannot call %s".
    bool Call(CNativeState* pState, int iArgumentCount, void* pUserData) const;
    /// True when an entry is set.
    bool IsSet() const { return m_pfnNative != nullptr || m_pfnPlugin != nullptr; }
    /// Forgets the entries and texts.
    void Reset() { *this = ScriptFunction(); }
    int GetRequiredArguments() const { return CountRequiredArguments(m_strTypeString); }

    std::string m_strName;
    std::string m_strTypeString;
    tNativeFunction m_pfnNative = nullptr;
    tPluginNativeFunction m_pfnPlugin = nullptr;
};

} // namespace Lumen3D
