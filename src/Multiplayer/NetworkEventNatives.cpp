// The script functions of network events: binding server handlers to event
// names (owned by the calling resource) and sending events to clients.
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/Scripting.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Multiplayer/PacketIds.h"

#include <string_view>

namespace Lumen3D
{

namespace
{

CNetworkHandlers* Handlers(void* pUserData)
{
    return static_cast<CNetworkHandlers*>(pUserData);
}

// addNetworkHandler (name, function): always true.
bool FunctionAddNetworkHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    size_t uiLength;
    if (!pState->CheckString(0, szName, &uiLength))
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (pFunction == nullptr)
        return false;
    Handlers(pUserData)->AddHandler(std::string_view(szName, uiLength), pFunction, pState->m_pResource);
    pState->m_RVal.AddBoolean(true);
    return true;
}

// removeNetworkHandler (name): true when a handler of the calling resource (of anyone
// without one) went.
bool FunctionRemoveNetworkHandler(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    size_t uiLength;
    if (!pState->CheckString(0, szName, &uiLength))
        return false;
    size_t uiRemoved = Handlers(pUserData)->RemoveHandlers(std::string_view(szName, uiLength), pState->m_pResource);
    pState->m_RVal.AddBoolean(uiRemoved != 0);
    return true;
}

// The target of a trigger: a client, or null for everyone.
bool CheckTarget(CNativeState* pState, CNetworkHandlers* pHandlers, CNetMachine*& pClient)
{
    CBaseObject* pObject = nullptr;
    if (pHandlers->m_pClientClass)
    {
        if (!pState->CheckClass(pHandlers->m_pClientClass, 1, true, &pObject))
            return false;
    }
    else
    {
        // Before the class exists only null can name a target.
        const CArgument* pArg = pState->GetArgument(1);
        if (pArg == nullptr || !pArg->IsNull())
            return pState->Error("Expected %s for argument %d", "Client", 2);
    }
    pClient = dynamic_cast<CNetMachine*>(pObject);
    if (pObject && pClient == nullptr)
        return pState->Error("Expected %s for argument %d", "Client", 2);
    return true;
}

template <bool RELIABLE> bool FunctionTriggerNetworkEvent(CNativeState* pState, int, void* pUserData)
{
    CNetworkHandlers* pHandlers = Handlers(pUserData);
    const char* szName;
    size_t uiLength;
    CNetMachine* pClient;
    if (!pState->CheckString(0, szName, &uiLength) || !CheckTarget(pState, pHandlers, pClient))
        return false;
    Packet Out(PACKET_NETWORK_EVENT);
    if (pState->m_pArguments == nullptr ||
        !CNetworkHandlers::BuildPacket(Out, std::string_view(szName, uiLength), *pState->m_pArguments, 2))
        return pState->Error("too many values for a network event");
    pState->m_RVal.AddBoolean(pHandlers->Send(Out, pClient, RELIABLE));
    return true;
}

} // namespace

void RegisterNetworkHandlers(CScripting* pScripting, CNetworkHandlers* pHandlers)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();
    pRoot->RegisterFunction("addNetworkHandler", "sc", FunctionAddNetworkHandler, pHandlers);
    pRoot->RegisterFunction("removeNetworkHandler", "s", FunctionRemoveNetworkHandler, pHandlers);
    pRoot->RegisterFunction("triggerNetworkEvent", "sx*", FunctionTriggerNetworkEvent<true>, pHandlers);
    pRoot->RegisterFunction("triggerNetworkEventUnreliable", "sx*", FunctionTriggerNetworkEvent<false>, pHandlers);
}

} // namespace Lumen3D
