// Logger: where command feedback goes. The base forwards to the context's log;
// the remote console overrides it to send lines to its client.
#pragma once

#include "Engine/Core/LogType.h"

namespace Lumen3D
{

class Logger
{
public:
    virtual ~Logger() = default;

    /// Writes one line at a level.
    virtual void Log(eLogType eType, const char* szText);
    /// Formats into a 4096-byte buffer and calls Log.
    void LogFormatted(eLogType eType, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
};

} // namespace Lumen3D
