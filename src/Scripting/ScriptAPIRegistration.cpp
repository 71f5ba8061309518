// The order in which the resource manager builds the server's script API. Scripts,
// the documentation dump and the bindings all see the tree in this order, so new
// domains are added at their place in the list, not at the end.
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ScriptLibrary.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptFunctions.h"

#include <chrono>

namespace Lumen3D
{

namespace
{
bool FunctionGetPlatformName(CNativeState* pState, int, void*)
{
    pState->m_RVal.AddString("Linux");
    return true;
}

bool FunctionGetModState(CNativeState* pState, int, void*)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(0));
    return true;
}

bool FunctionGetTicks(CNativeState* pState, int, void*)
{
    static const auto s_Start = std::chrono::steady_clock::now();
    const auto Elapsed = std::chrono::steady_clock::now() - s_Start;
    pState->m_RVal.AddNumber(
        static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed).count()));
    return true;
}

/// "sdl" and "platform": what little of the client platform the server has to offer.
void RegisterPlatformNamespaces(CScripting* pScripting)
{
    ReflectedNamespace* pSDL = pScripting->GetRoot()->AddNamespace("sdl");
    pSDL->AddProperty(nullptr, "platform", ARGUMENT_STRING, FunctionGetPlatformName, nullptr);
    pSDL->RegisterFunction("getModState", "", FunctionGetModState, nullptr);
    pSDL->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, FunctionGetTicks, nullptr);
    ReflectedNamespace* pPlatform = pScripting->GetRoot()->AddNamespace("platform");
    pPlatform->AddProperty(nullptr, "name", ARGUMENT_STRING, FunctionGetPlatformName, nullptr);
    pPlatform->AddProperty(nullptr, "modState", ARGUMENT_INTEGER, FunctionGetModState, nullptr);
    pPlatform->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, FunctionGetTicks, nullptr);
}
} // namespace

void CResourceMgr::RegisterScriptAPI()
{
    CScripting* pScripting = &m_Scripting;
    // The scripting system made the root namespace with "reflection" and "module".
    RegisterLibraryFunctions(pScripting);
    RegisterPlatformNamespaces(pScripting);
    RegisterReflectionFunctions(pScripting);
    RegisterLibraryClasses(pScripting);
    RegisterEventFunctions(this);
    RegisterCommandFunctions(this);
    // The define handlers: m_Defines, published to scripts by the bindings.
    RegisterTimerFunctions(this);
    RegisterKeyBindFunctions(this);
    RegisterXmlClasses(pScripting, &m_Xml);
    RegisterScriptConstants(this);
    RegisterResourceFunctions(this);

    m_pResourceStartEvent =
        m_EventHandlers.CreateEventType("OnResourceStart", "Called when a resource starts", 1, false);
    m_pResourceStopEvent = m_EventHandlers.CreateEventType("OnResourceStop", "Called when a resource stops", 2, false);
    for (CEventType* pType : {m_pResourceStartEvent, m_pResourceStopEvent})
    {
        pType->m_bCanPreventDefault = true;
        pType->m_iSourceIndex = 0;
    }
    RegisterNetworkHandlers(pScripting, &m_NetworkHandlers);
    // Server functions are registered by the server afterwards, into the same tree.
}

} // namespace Lumen3D
