// Assertion reports: the check is always evaluated, the report is logged at
// error level only while g_bAsserts is on, and execution always continues.
#pragma once

namespace Lumen3D
{

/// Process-wide switch for assertion reports; the server turns it off first thing.
extern bool g_bAsserts;

/// Logs the "Assertion failed!" report for a failed check.
void _LShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine);

} // namespace Lumen3D

#define LASSERT(expr)                                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(expr) && ::Lumen3D::g_bAsserts)                                                                          \
            ::Lumen3D::_LShowAssert(#expr, __FILE__, __PRETTY_FUNCTION__, __LINE__);                                   \
    } while (0)
