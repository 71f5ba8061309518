// The last-error text.
#include "Engine/Core/Error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Lumen3D
{

char g_szError[LAST_ERROR_SIZE] = {};

// Always returns false, so a caller can return SetError(...) directly. The text is cut to
// LAST_ERROR_SIZE - 1 bytes.
bool SetError(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    strncpy(g_szError, szBuffer, LAST_ERROR_SIZE - 1);
    // strncpy leaves no terminator when the source fills the space, so one is written here.
    g_szError[LAST_ERROR_SIZE - 1] = '\0';
    return false;
}

void ClearError()
{
    g_szError[0] = '\0';
}

const char* GetLastErrorText()
{
    return g_szError;
}

} // namespace Lumen3D
