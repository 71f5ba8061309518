// The script functions of the address ban list in the namespace "server".
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Server/BaseServer.h"
#include "Server/ServerNatives.h"

#include <string_view>

namespace Lumen3D
{

namespace
{

// Every ban function is registered with the server as its user pointer, so this cast gets the
// server back and reaches its one ban list.
CBanList& Bans(void* pUserData)
{
    return static_cast<CBaseServer*>(pUserData)->GetBanList();
}

// banIP (address, duration?): a duration of 0 or none bans for good.
bool FunctionBanIP(CNativeState* pState, int, void* pUserData)
{
    const char* szAddress;
    size_t uiLength;
    if (!pState->CheckString(0, szAddress, &uiLength))
        return false;
    // With no second argument the duration stays 0, which Ban treats as a permanent ban.
    int64_t iDuration = 0;
    if (pState->GetArgumentCount() > 1 && !pState->CheckNumber(1, iDuration))
        return false;
    // A negative duration is refused here because the unsigned cast below would turn -1 into
    // UINT64_MAX, a ban that never ends.
    if (iDuration < 0)
        return pState->Error("duration must not be negative");
    // The address is passed with its length, so the text is matched exactly as the script gave it.
    Bans(pUserData).Ban(std::string_view(szAddress, uiLength), static_cast<uint64_t>(iDuration));
    return true;
}

bool FunctionUnbanIP(CNativeState* pState, int, void* pUserData)
{
    const char* szAddress;
    size_t uiLength;
    if (!pState->CheckString(0, szAddress, &uiLength))
        return false;
    // The script gets false when the address had no ban to lift.
    pState->m_RVal.AddBoolean(Bans(pUserData).Unban(std::string_view(szAddress, uiLength)));
    return true;
}

bool FunctionUnbanAllIPs(CNativeState*, int, void* pUserData)
{
    Bans(pUserData).UnbanAll();
    return true;
}

bool FunctionIsIPBanned(CNativeState* pState, int, void* pUserData)
{
    const char* szAddress;
    size_t uiLength;
    if (!pState->CheckString(0, szAddress, &uiLength))
        return false;
    // IsBanned removes an expired entry while it answers, so a query can make the list shorter.
    pState->m_RVal.AddBoolean(Bans(pUserData).IsBanned(std::string_view(szAddress, uiLength)));
    return true;
}

} // namespace

void RegisterBanFunctions(CScripting* pScripting, CBaseServer* pServer)
{
    ReflectedNamespace* pNamespace = pScripting->GetRoot()->AddNamespace("server");
    pNamespace->RegisterFunction("banIP", "s|i", FunctionBanIP, pServer);
    pNamespace->RegisterFunction("unbanIP", "s", FunctionUnbanIP, pServer);
    pNamespace->RegisterFunction("unbanAllIPs", "", FunctionUnbanAllIPs, pServer);
    pNamespace->RegisterFunction("isIPBanned", "s", FunctionIsIPBanned, pServer);
}

} // namespace Lumen3D
