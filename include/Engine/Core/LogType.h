// Log levels, their file tags and their console colours.
#pragma once

namespace Lumen3D
{

enum eLogType
{
    LOGTYPE_PLAIN = 0,
    LOGTYPE_VERBOSE = 1,
    LOGTYPE_DEBUG = 2,
    LOGTYPE_INFO = 3,
    LOGTYPE_WARN = 4,
    LOGTYPE_ERROR = 5,
    LOGTYPE_CRITICAL = 6,
};

/// The ten-character tag written before a file log line ("" for plain).
const char* GetLogTypeTag(eLogType eType);
/// The console colour escape sequence of a level.
const char* GetLogTypeColour(eLogType eType);

} // namespace Lumen3D
