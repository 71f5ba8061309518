// The script surface of the world: the clock under "gta.time", the weather and
// the SSV bridge under "gta" (alias "game"), and the class "World".
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Server/World.h"

namespace Lumen3D
{

namespace
{

// Every native in this file is registered in RegisterFunctions with the CWorld as its user data,
// so this cast holds only for those registrations.
CWorld* World(void* pUserData)
{
    return static_cast<CWorld*>(pUserData);
}

// Returns the real seconds one game minute lasts, as the clock holds it, not the whole
// milliseconds that clients are sent.
bool FunctionGetMinuteDuration(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(World(pUserData)->GetClock().m_dMinuteDuration);
    return true;
}

// A non-number argument fails through CheckNumber's own error. An out-of-range value leaves the
// clock untouched and fails with the allowed range. A valid one reaches every client of the game
// at once.
bool FunctionSetMinuteDuration(CNativeState* pState, int, void* pUserData)
{
    double dSeconds;
    if (!pState->CheckNumber(0, dSeconds))
        return false;
    // Clients divide by it and get it in whole milliseconds: a zero, negative or endless minute would stop them.
    if (!World(pUserData)->SetMinuteDuration(dSeconds))
        return pState->Error("minute duration must be from %.3f to %.3f seconds", CGameClock::MIN_MINUTE_DURATION,
                             CGameClock::MAX_MINUTE_DURATION);
    return true;
}

// The hour is held as a uint8_t and widened to int32_t before it is returned to the script.
bool FunctionGetHour(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pUserData)->GetClock().m_ucHour));
    return true;
}

// The value goes to the clock as given, and the clock handles its range. The change only marks the
// clock dirty, so clients get it on the world's next Process frame, not at once.
bool FunctionSetHour(CNativeState* pState, int, void* pUserData)
{
    int64_t iHour;
    if (!pState->CheckNumber(0, iHour))
        return false;
    World(pUserData)->SetHour(iHour);
    return true;
}

bool FunctionGetMinute(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pUserData)->GetClock().m_ucMinute));
    return true;
}

// Like the hour: it is handed to the clock unchecked and sent on the next frame.
bool FunctionSetMinute(CNativeState* pState, int, void* pUserData)
{
    int64_t iMinute;
    if (!pState->CheckNumber(0, iMinute))
        return false;
    World(pUserData)->SetMinute(iMinute);
    return true;
}

// The clock derives the second from its minute fraction and returns it as a double.
bool FunctionGetSecond(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(World(pUserData)->GetClock().GetSecond());
    return true;
}

bool FunctionSetSecond(CNativeState* pState, int, void* pUserData)
{
    double dSecond;
    if (!pState->CheckNumber(0, dSecond))
        return false;
    // When SetSecond refuses the value, nothing changes and the script gets an error.
    if (!World(pUserData)->SetSecond(dSecond))
        return pState->Error("second out of range");
    return true;
}

bool FunctionGetDay(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(World(pUserData)->GetClock().m_iDay);
    return true;
}

// SetDay writes the count directly and sets no dirty mark, so no packet follows.
bool FunctionSetDay(CNativeState* pState, int, void* pUserData)
{
    int32_t iDay;
    if (!pState->CheckNumber(0, iDay))
        return false;
    World(pUserData)->SetDay(iDay);
    return true;
}

bool FunctionGetWeather(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pUserData)->GetWeather()));
    return true;
}

// Unforced weather, which clients blend into. It goes out on the next frame, and again at every
// resync with the forced flag still false.
bool FunctionSetWeather(CNativeState* pState, int, void* pUserData)
{
    uint8_t ucWeather;
    if (!pState->CheckNumber(0, ucWeather))
        return false;
    World(pUserData)->SetWeather(ucWeather, false);
    return true;
}

// Takes the same path as the weather setter with the forced flag set. The flag stays set through
// later resyncs until the weather is set again.
bool FunctionForceWeather(CNativeState* pState, int, void* pUserData)
{
    uint8_t ucWeather;
    if (!pState->CheckNumber(0, ucWeather))
        return false;
    World(pUserData)->SetWeather(ucWeather, true);
    return true;
}

bool FunctionGetSSVBridgeEnabled(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddBoolean(World(pUserData)->IsBridgeEnabled());
    return true;
}

// Unlike the clock and weather, the bridge change is sent immediately, and only to GTA III
// clients.
bool FunctionSetSSVBridgeEnabled(CNativeState* pState, int, void* pUserData)
{
    bool bEnabled;
    if (!pState->CheckBoolean(0, bEnabled))
        return false;
    World(pUserData)->SetBridgeEnabled(bEnabled);
    return true;
}

} // namespace

// pWorld becomes the user data of every property and function registered below, so the world must
// stay alive while scripts can reach them.
void CWorld::RegisterFunctions(CScripting* pScripting, CWorld* pWorld)
{
    // The game's namespace is shared with the rest of the game API, which finds it by the same name.
    ReflectedNamespace* pGame = pScripting->GetRoot()->AddNamespace("gta");
    pGame->SetAlias("game");
    pWorld->SetReflectedClass(pGame->NewClass("World", nullptr));

    // hour, minute, second, day and minuteDuration live under gta.time. The weather and bridge
    // live directly under gta.
    ReflectedNamespace* pTime = pGame->AddNamespace("time");
    pTime->AddProperty(pWorld, "minuteDuration", ARGUMENT_INTEGER, FunctionGetMinuteDuration,
                       FunctionSetMinuteDuration);
    pTime->AddProperty(pWorld, "hour", ARGUMENT_INTEGER, FunctionGetHour, FunctionSetHour);
    pTime->AddProperty(pWorld, "minute", ARGUMENT_INTEGER, FunctionGetMinute, FunctionSetMinute);
    pTime->AddProperty(pWorld, "second", ARGUMENT_FLOAT, FunctionGetSecond, FunctionSetSecond);
    pTime->AddProperty(pWorld, "day", ARGUMENT_FLOAT, FunctionGetDay, FunctionSetDay);

    pGame->AddProperty(pWorld, "weather", ARGUMENT_INTEGER, FunctionGetWeather, FunctionSetWeather);
    // A function rather than a property: "i" declares its one integer argument, and it always sets
    // the weather as forced.
    pGame->RegisterFunction("forceWeather", "i", FunctionForceWeather, pWorld);
    pGame->AddProperty(pWorld, "ssvBridgeEnabled", ARGUMENT_BOOLEAN, FunctionGetSSVBridgeEnabled,
                       FunctionSetSSVBridgeEnabled);
}

} // namespace Lumen3D
