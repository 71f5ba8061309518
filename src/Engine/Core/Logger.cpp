// The default Logger writes to the process-wide context.
#include "Engine/Core/Logger.h"

#include "Engine/Core/Context.h"

#include <cstdarg>
#include <cstdio>

namespace Lumen3D
{

namespace
{
// Scripts run on the main thread only, and so do the commands that redirect their output.
Logger* g_pScriptOutput = nullptr;
} // namespace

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

Logger* SetScriptOutput(Logger* pLogger)
{
    Logger* pPrevious = g_pScriptOutput;
    g_pScriptOutput = pLogger;
    return pPrevious;
}

void LogScriptOutput(eLogType eType, const char* szText)
{
    if (g_pScriptOutput)
        g_pScriptOutput->Log(eType, szText);
    else if (Context* pContext = GetContext())
        pContext->LogMessage(eType, "%s", szText);
}

} // namespace Lumen3D
