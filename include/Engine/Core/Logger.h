// Logger: where command feedback goes. The base forwards to the context's log;
// the remote console overrides it to send lines to its client. Scripts' own output
// (print, console.log) follows the command system's current logger, so a script
// command run from the remote console answers that operator as a native one does.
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

/// Sends scripts' output to a logger (null: the context's log); answers the previous one. Main thread only.
Logger* SetScriptOutput(Logger* pLogger);
/// Writes one line of a script's output (print, console.log) where SetScriptOutput says.
void LogScriptOutput(eLogType eType, const char* szText);

} // namespace Lumen3D
