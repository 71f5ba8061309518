// Calling a native entry, and counting the required arguments of a type string.
#include "Engine/Script/ScriptFunction.h"

#include "Engine/Core/Error.h"
#include "Engine/Script/NativeState.h"

namespace Lumen3D
{

tPluginCallAdaptor g_pfnPluginCallAdaptor = nullptr;

int CountRequiredArguments(std::string_view TypeString)
{
    int iCount = 0;
    for (char c : TypeString)
    {
        if (c == '|' || c == '*')
            break;
        if (c != 't')
            ++iCount;
    }
    return iCount;
}

bool ScriptFunction::Call(CNativeState* pState, int iArgumentCount, void* pUserData) const
{
    if (m_pfnNative)
        return m_pfnNative(pState, iArgumentCount, pUserData);
    if (m_pfnPlugin && g_pfnPluginCallAdaptor)
        return g_pfnPluginCallAdaptor(m_pfnPlugin, pState, iArgumentCount, pUserData);
    // Through the state when there is one, so the call is marked failed as well.
    if (pState)
        return pState->Error("Cannot call %s", m_strName.c_str());
    return SetError("Cannot call %s", m_strName.c_str());
}

} // namespace Lumen3D
