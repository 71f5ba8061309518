// The script constants of the runtime, in the order scripts and the documentation see
// them: key states, SDL's scan and key codes, key modifier masks, stream seek origins,
// log types and colours.
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptFunctions.h"

namespace Lumen3D
{

namespace
{
// One name and value pair; SDLCodes.inc fills s_aSDLScanCodes and s_aSDLKeyCodes with these.
struct tSDLCode
{
    const char* m_szName;
    int32_t m_iValue;
};
#include "SDLCodes.inc"
} // namespace

void RegisterScriptConstants(CResourceMgr* pManager)
{
    CDefineHandlers* pDefines = pManager->GetDefines();
    // Key states are 0 for up, 1 for down and 2 for both.
    pDefines->Define("KEYSTATE_UP", 0);
    pDefines->Define("KEYSTATE_DOWN", 1);
    pDefines->Define("KEYSTATE_BOTH", 2);
    for (const tSDLCode& Code : s_aSDLScanCodes)
        pDefines->Define(Code.m_szName, Code.m_iValue);
    for (const tSDLCode& Code : s_aSDLKeyCodes)
        pDefines->Define(Code.m_szName, Code.m_iValue);

    // The combined masks are ORs of the left and right bits; for example KMOD_CTRL is 64 | 128 =
    // 192 and KMOD_SHIFT is 1 | 2 = 3.
    static const struct
    {
        const char* m_szName;
        int32_t m_iValue;
    } s_aModifiers[] = {
        {"KMOD_NONE", 0},          {"KMOD_LSHIFT", 1},      {"KMOD_RSHIFT", 2},    {"KMOD_LCTRL", 64},
        {"KMOD_RCTRL", 128},       {"KMOD_LALT", 256},      {"KMOD_RALT", 512},    {"KMOD_LGUI", 1024},
        {"KMOD_RGUI", 2048},       {"KMOD_NUM", 4096},      {"KMOD_CAPS", 8192},   {"KMOD_MODE", 0x4000},
        {"KMOD_RESERVED", 0x8000}, {"KMOD_CTRL", 64 | 128}, {"KMOD_SHIFT", 1 | 2}, {"KMOD_ALT", 256 | 512},
        {"KMOD_GUI", 1024 | 2048},
    };
    for (const auto& Modifier : s_aModifiers)
        pDefines->Define(Modifier.m_szName, Modifier.m_iValue);

    // Seek origins 0, 1 and 2 for set, current and end.
    pDefines->Define("SEEK_SET", 0);
    pDefines->Define("SEEK_CUR", 1);
    pDefines->Define("SEEK_END", 2);

    static const char* const s_aszLogTypes[] = {"LOGTYPE_NONE", "LOGTYPE_VERBOSE", "LOGTYPE_DEBUG",   "LOGTYPE_INFO",
                                                "LOGTYPE_WARN", "LOGTYPE_ERROR",   "LOGTYPE_CRITICAL"};
    // Each log type is defined as its own index, from LOGTYPE_NONE = 0 to LOGTYPE_CRITICAL = 6;
    // the bound 7 must match the array's length.
    for (int32_t i = 0; i < 7; ++i)
        pDefines->Define(s_aszLogTypes[i], i);

    // Colours are packed with alpha in the top byte, then red, green and blue; for example
    // COLOUR_RED is 0xFFFF0000, and COLOUR_TRANSPARENT, with alpha 0, is 0.
    static const struct
    {
        const char* m_szName;
        uint32_t m_uiValue;
    } s_aColours[] = {
        {"COLOUR_TRANSPARENT", 0x00000000u}, {"COLOUR_WHITE", 0xFFFFFFFFu},  {"COLOUR_BLACK", 0xFF000000u},
        {"COLOUR_RED", 0xFFFF0000u},         {"COLOUR_LIME", 0xFF00FF00u},   {"COLOUR_BLUE", 0xFF0000FFu},
        {"COLOUR_YELLOW", 0xFFFFFF00u},      {"COLOUR_AQUA", 0xFF00FFFFu},   {"COLOUR_FUCHSIA", 0xFFFF00FFu},
        {"COLOUR_SKYBLUE", 0xFF66CCFFu},     {"COLOUR_SILVER", 0xFFC3C3C3u}, {"COLOUR_GREEN", 0xFF007F00u},
        {"COLOUR_ORANGE", 0xFFFF7F00u},
    };
    for (const auto& Colour : s_aColours)
        pDefines->Define(Colour.m_szName, Colour.m_uiValue);
}

} // namespace Lumen3D
