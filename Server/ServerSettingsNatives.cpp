// The namespace "server" as scripts read the running configuration: its
// switches, ports, paths and the stream distances new elements receive,
// with the console variables scripts may read and change.
#include "Engine/Core/CVarSystem.h"
#include "Engine/Script/Scripting.h"
#include "Server/ElementArguments.h"
#include "Server/GameNatives.h"

#include <cstdio>
#include <string_view>

namespace Lumen3D
{

namespace
{

// Each call asks the server again, so scripts see a setting as it stands now, not as it stood when
// the namespace was registered.
const CServerSettings& Settings(void* pUserData)
{
    return GameServer(pUserData)->GetSettings();
}

// One instance per bool member: the member pointer picks the field at compile time, so rcon,
// listed, httpServer and duplicateNames share this body. These properties are registered with a
// null setter, so scripts can only read them.
template <bool CServerSettings::*VALUE> bool FunctionGetSwitch(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddBoolean(Settings(pUserData).*VALUE);
    return true;
}

// Unlike the other switches, this flag lives in the game settings rather than in CServerSettings,
// so FunctionGetSwitch cannot serve it.
bool FunctionGetSyncLocalEntities(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddBoolean(GameServer(pUserData)->GetGameSettings().m_bSyncLocalEntities);
    return true;
}

// Serves both port properties and syncInterval, which are all uint16_t. Widening to int32_t keeps
// the full 0..65535 range positive, so 65535 reaches scripts as 65535.
template <uint16_t CServerSettings::*VALUE> bool FunctionGetPortValue(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(Settings(pUserData).*VALUE));
    return true;
}

// The enum is returned as its number, as eSyncMethod defines it: 0 none, 1 interval, 2 replay.
bool FunctionGetSyncMethod(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(Settings(pUserData).m_eSyncMethod));
    return true;
}

// Passing data and size gives scripts the exact stored length; an empty setting yields an empty
// string.
template <std::string CServerSettings::*VALUE> bool FunctionGetText(CNativeState* pState, int, void* pUserData)
{
    const std::string& strValue = Settings(pUserData).*VALUE;
    pState->m_RVal.AddString(strValue.data(), strValue.size());
    return true;
}

// Only the first three parts are formatted and the fourth is left out, so the default {1, 0, 0, 0}
// gives "1.0.0". Each part is printed unsigned, and 48 bytes hold three ten-digit numbers with
// their dots.
bool FunctionGetMinClientVersion(CNativeState* pState, int, void* pUserData)
{
    const int32_t* aiVersion = Settings(pUserData).m_aiMinClientVersion;
    char szVersion[48];
    snprintf(szVersion, sizeof(szVersion), "%u.%u.%u", static_cast<unsigned>(aiVersion[0]),
             static_cast<unsigned>(aiVersion[1]), static_cast<unsigned>(aiVersion[2]));
    pState->m_RVal.AddString(szVersion);
    return true;
}

/// The game manager whose distances new elements receive; null after reporting the error.
ROZOVizovaManager* GameManager(CNativeState* pState, void* pUserData)
{
    // A manager of any other kind, or none, yields null after raising the script error, so callers
    // only need to return false.
    auto* pManager = dynamic_cast<ROZOVizovaManager*>(GameServer(pUserData)->GetManager());
    if (pManager == nullptr)
        pState->Error("The server keeps no elements");
    return pManager;
}

template <float tStreamDistances::*VALUE> bool FunctionGetDistance(CNativeState* pState, int, void* pUserData)
{
    ROZOVizovaManager* pManager = GameManager(pState, pUserData);
    if (pManager == nullptr)
        return false;
    pState->m_RVal.AddNumber(pManager->GetStreamDistances().*VALUE);
    return true;
}

// Elements that exist keep their distances; only those created later get the new one.
template <float tStreamDistances::*VALUE> bool FunctionSetDistance(CNativeState* pState, int, void* pUserData)
{
    // The manager is checked first, so without a manager the argument is never read and only the
    // manager error is raised.
    ROZOVizovaManager* pManager = GameManager(pState, pUserData);
    float fDistance;
    if (pManager == nullptr || !pState->CheckNumber(0, fDistance))
        return false;
    // The distances are copied, one field is changed and the whole set is written back, so the
    // other three distances keep their values.
    tStreamDistances Distances = pManager->GetStreamDistances();
    Distances.*VALUE = fDistance;
    pManager->SetStreamDistances(Distances);
    return true;
}

bool FunctionGetCVar(CNativeState* pState, int, void* pUserData)
{
    const char* szName;
    size_t uiLength;
    if (!pState->CheckString(0, szName, &uiLength))
        return false;
    // An unknown name gives null rather than an empty string, so scripts can tell a missing
    // variable from one set to nothing.
    if (const CCVar* pVar = GameServer(pUserData)->GetCVars().Find(std::string_view(szName, uiLength)))
        pState->m_RVal.AddString(pVar->m_strValue.data(), pVar->m_strValue.size());
    else
        pState->m_RVal.AddNull();
    return true;
}

// setCVar (name, value): every client hears the new table; the configuration's read-only ones stay as they are.
bool FunctionSetCVar(CNativeState* pState, int, void* pUserData)
{
    const char *szName, *szValue;
    size_t uiNameLength, uiValueLength;
    if (!pState->CheckString(0, szName, &uiNameLength) || !pState->CheckString(1, szValue, &uiValueLength))
        return false;
    CVarSystem& CVars = GameServer(pUserData)->GetCVars();
    std::string_view Name(szName, uiNameLength);
    // Only a variable that is already found and marked read-only is refused; a name not yet found
    // passes this check.
    if (const CCVar* pVar = CVars.Find(Name); pVar && pVar->m_bReadOnly)
        return pState->Error("CVar %s is read-only", szName);
    CVars.Set(Name, std::string_view(szValue, uiValueLength));
    // Whatever flag Set leaves, a variable written here ends up writable, so a later setCVar on
    // the same name passes the check above.
    if (CCVar* pVar = CVars.Find(Name))
        pVar->m_bReadOnly = false;
    // The table goes out only after the value and the flag are in place, so clients receive the
    // new value.
    GameServer(pUserData)->SendCVars(nullptr);
    return true;
}

} // namespace

void RegisterServerSettingsFunctions(CScripting* pScripting, ROZOVizova* pServer)
{
    // Every property hangs off the "server" namespace. Those given a null setter are read-only to
    // scripts, while the four stream distances can be both read and written.
    ReflectedNamespace* pNamespace = pScripting->GetRoot()->AddNamespace("server");
    pNamespace->AddProperty(pServer, "rcon", ARGUMENT_BOOLEAN, FunctionGetSwitch<&CServerSettings::m_bRCon>, nullptr);
    pNamespace->AddProperty(pServer, "listed", ARGUMENT_BOOLEAN, FunctionGetSwitch<&CServerSettings::m_bServerBrowser>,
                            nullptr);
    pNamespace->AddProperty(pServer, "httpServer", ARGUMENT_BOOLEAN, FunctionGetSwitch<&CServerSettings::m_bHTTPServer>,
                            nullptr);
    pNamespace->AddProperty(pServer, "duplicateNames", ARGUMENT_BOOLEAN,
                            FunctionGetSwitch<&CServerSettings::m_bDuplicateNames>, nullptr);
    pNamespace->AddProperty(pServer, "syncLocalEntities", ARGUMENT_BOOLEAN, FunctionGetSyncLocalEntities, nullptr);
    pNamespace->AddProperty(pServer, "rconPort", ARGUMENT_INTEGER, FunctionGetPortValue<&CServerSettings::m_usRConPort>,
                            nullptr);
    pNamespace->AddProperty(pServer, "httpPort", ARGUMENT_INTEGER, FunctionGetPortValue<&CServerSettings::m_usHTTPPort>,
                            nullptr);
    pNamespace->AddProperty(pServer, "syncInterval", ARGUMENT_INTEGER,
                            FunctionGetPortValue<&CServerSettings::m_usSyncInterval>, nullptr);
    pNamespace->AddProperty(pServer, "syncMethod", ARGUMENT_INTEGER, FunctionGetSyncMethod, nullptr);
    pNamespace->AddProperty(pServer, "httpURL", ARGUMENT_STRING, FunctionGetText<&CServerSettings::m_strHTTPURL>,
                            nullptr);
    pNamespace->AddProperty(pServer, "logPath", ARGUMENT_STRING, FunctionGetText<&CServerSettings::m_strLogPath>,
                            nullptr);
    pNamespace->AddProperty(pServer, "bindIP", ARGUMENT_STRING, FunctionGetText<&CServerSettings::m_strBindIP>,
                            nullptr);
    pNamespace->AddProperty(pServer, "minClientVersion", ARGUMENT_STRING, FunctionGetMinClientVersion, nullptr);
    pNamespace->AddProperty(pServer, "streamInDistance", ARGUMENT_FLOAT,
                            FunctionGetDistance<&tStreamDistances::m_fStreamIn>,
                            FunctionSetDistance<&tStreamDistances::m_fStreamIn>);
    pNamespace->AddProperty(pServer, "streamOutDistance", ARGUMENT_FLOAT,
                            FunctionGetDistance<&tStreamDistances::m_fStreamOut>,
                            FunctionSetDistance<&tStreamDistances::m_fStreamOut>);
    pNamespace->AddProperty(pServer, "pickupStreamInDistance", ARGUMENT_FLOAT,
                            FunctionGetDistance<&tStreamDistances::m_fPickupStreamIn>,
                            FunctionSetDistance<&tStreamDistances::m_fPickupStreamIn>);
    pNamespace->AddProperty(pServer, "pickupStreamOutDistance", ARGUMENT_FLOAT,
                            FunctionGetDistance<&tStreamDistances::m_fPickupStreamOut>,
                            FunctionSetDistance<&tStreamDistances::m_fPickupStreamOut>);
    // These two are functions rather than properties because each takes the variable name as an
    // argument.
    pNamespace->RegisterFunction("getCVar", "s", FunctionGetCVar, pServer);
    pNamespace->RegisterFunction("setCVar", "s*", FunctionSetCVar, pServer);
}

} // namespace Lumen3D
