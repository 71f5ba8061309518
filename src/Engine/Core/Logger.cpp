// The default Logger writes to the process-wide context.
#include "Engine/Core/Logger.h"

#include "Engine/Core/Context.h"

#include <cstdarg>
#include <cstdio>

namespace Lumen3D
{

void Logger::Log(eLogType eType, const char* szText)
{
    if (Context* pContext = GetContext())
        pContext->LogMessage(eType, "%s", szText);
}

void Logger::LogFormatted(eLogType eType, const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    Log(eType, szBuffer);
}

} // namespace Lumen3D
