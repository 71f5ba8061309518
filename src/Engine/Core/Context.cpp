// The engine context and the console side of logging.
#include "Engine/Core/Context.h"

#include "Engine/Files/FileSystem.h"

#include <cstdio>
#include <cstring>

namespace Lumen3D
{

// Holds the process-wide m_pContext, which the destructor below clears only when it still points
// at the context being destroyed.
LGlobalRecord LGlobal;

// The file log keeps this context, which its Attach uses to reach the file system. The format
// given here replaces the file log's default stamp format.
Context::Context(const char* szTimestampFormat) : m_FileLog(this)
{
    m_FileLog.SetTimestampFormat(szTimestampFormat);
}

Context::~Context()
{
    // Only a matching pointer is cleared, so another context registered later stays in place, and
    // none is left pointing at freed memory.
    if (LGlobal.m_pContext == this)
        LGlobal.m_pContext = nullptr;
}

void Context::SetFileSystem(std::unique_ptr<CFileSystem> pFileSystem)
{
    m_pFileSystem = std::move(pFileSystem);
}

void Context::AddUserAgent(const char* szToken)
{
    // Tokens are joined by single spaces with none in front: "A" then "B/2" gives "A B/2".
    if (!m_strUserAgent.empty())
        m_strUserAgent += ' ';
    m_strUserAgent += szToken;
}

void Context::LogText(eLogType eType, const char* szText)
{
    // One lock covers the file write and the console write, so lines from different threads come
    // out in the same order in both.
    CLockGuard lock(m_LogLock);
    m_FileLog.WriteToLog(eType, szText);
    // The level's colour, then the text, then a reset sequence, so the colour does not run into
    // later console output.
    printf("%s%s\033[0;0m\n", GetLogTypeColour(eType), szText);
    fflush(stdout);
}

void Context::VLogMessage(eLogType eType, const char* szFormat, va_list args)
{
    char szBuffer[4096];
    // Longer messages are cut to 4095 bytes; vsnprintf always zero-terminates the buffer.
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    size_t uiLength = strlen(szBuffer);
    // Only one trailing newline is dropped, because both outputs add their own line end:
    // "done\n\n" still ends with one newline.
    if (uiLength > 0 && szBuffer[uiLength - 1] == '\n')
        szBuffer[uiLength - 1] = '\0';
    LogText(eType, szBuffer);
}

// va_start needs the named parameter szFormat, so each variadic entry point expands this body
// itself rather than forwarding "...".
#define LUMEN_LOG_BODY(level)                                                                                          \
    va_list args;                                                                                                      \
    va_start(args, szFormat);                                                                                          \
    VLogMessage(level, szFormat, args);                                                                                \
    va_end(args)

void Context::Log(const char* szFormat, ...)
{
    LUMEN_LOG_BODY(LOGTYPE_INFO);
}

void Context::LogWarn(const char* szFormat, ...)
{
    LUMEN_LOG_BODY(LOGTYPE_WARN);
}

void Context::LogError(const char* szFormat, ...)
{
    LUMEN_LOG_BODY(LOGTYPE_ERROR);
}

void Context::LogCritical(const char* szFormat, ...)
{
    LUMEN_LOG_BODY(LOGTYPE_CRITICAL);
}

void Context::LogMessage(eLogType eType, const char* szFormat, ...)
{
    LUMEN_LOG_BODY(eType);
}

#undef LUMEN_LOG_BODY

} // namespace Lumen3D
