// Assertion reports go to the log at error level; nothing stops the process.
#include "Engine/Core/Assert.h"

#include "Engine/Core/Context.h"

#include <cstdio>

namespace Lumen3D
{

bool g_bAsserts = true;

void _LShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine)
{
    char szBuffer[4096];
    snprintf(szBuffer, sizeof(szBuffer), "Assertion failed!\n\nFile: %s\nFunction: %s\nLine: %d\n\nExpression: %s", szFile,
             szFunction, iLine, szExpression);
    if (Context* pContext = GetContext())
        pContext->LogError("%s", szBuffer);
    else
        fprintf(stderr, "%s\n", szBuffer);
}

} // namespace Lumen3D
