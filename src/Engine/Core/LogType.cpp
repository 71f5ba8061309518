// The table of log levels: file tags (all ten characters wide) and console colours.
#include "Engine/Core/LogType.h"

namespace Lumen3D
{

namespace
{
struct LogTypeInfo
{
    const char* m_szTag;
    const char* m_szColour;
};

constexpr const char* BRIGHT_GREEN = "\033[32;1m";

constexpr LogTypeInfo g_LogTypes[] = {
    {"", BRIGHT_GREEN},
    {"[VERBOSE] ", BRIGHT_GREEN},
    {"[DEBUG]   ", BRIGHT_GREEN},
    {"[INFO]    ", BRIGHT_GREEN},
    {"[WARN]    ", "\033[33;1m"},
    {"[ERROR]   ", "\033[31;1m"},
    {"[CRITICAL]", "\033[37;41m"},
};

const LogTypeInfo& Lookup(eLogType eType)
{
    int iIndex = static_cast<int>(eType);
    if (iIndex < 0 || iIndex > LOGTYPE_CRITICAL)
        iIndex = LOGTYPE_PLAIN;
    return g_LogTypes[iIndex];
}
} // namespace

const char* GetLogTypeTag(eLogType eType)
{
    return Lookup(eType).m_szTag;
}

const char* GetLogTypeColour(eLogType eType)
{
    return Lookup(eType).m_szColour;
}

} // namespace Lumen3D
