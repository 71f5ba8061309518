// The VM's output and error reports.
#include "SquirrelReports.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/Logger.h"

#include <cstdarg>
#include <cstdio>

namespace Lumen3D
{

namespace
{

// Bounds a single printed or error message; vsnprintf cuts longer text to 4095 characters plus the
// terminator.
constexpr size_t PRINT_BUFFER_SIZE = 4096;

// The VM's error reports always go to the log; what a script prints is its output.
void LogFormatted(bool bError, const SQChar* szFormat, va_list Arguments)
{
    char szText[PRINT_BUFFER_SIZE];
    vsnprintf(szText, sizeof(szText), szFormat, Arguments);
    // Error text is dropped when there is no context to log it to.
    if (!bError)
        LogScriptOutput(LOGTYPE_INFO, szText);
    else if (Context* pContext = GetContext())
        pContext->LogError("%s", szText);
}

} // namespace

void SquirrelPrint(HSQUIRRELVM, const SQChar* szFormat, ...)
{
    va_list Arguments;
    va_start(Arguments, szFormat);
    LogFormatted(false, szFormat, Arguments);
    va_end(Arguments);
}

void SquirrelError(HSQUIRRELVM, const SQChar* szFormat, ...)
{
    va_list Arguments;
    va_start(Arguments, szFormat);
    LogFormatted(true, szFormat, Arguments);
    va_end(Arguments);
}

void SquirrelCompileError(HSQUIRRELVM, const SQChar* szDescription, const SQChar* szSource, SQInteger iLine,
                          SQInteger iColumn)
{
    // A null source or description is printed as an empty string.
    if (Context* pContext = GetContext())
        pContext->LogError("sqvm: '%s' (Ln:%d Col:%d) : %s.", szSource ? szSource : "", static_cast<int>(iLine),
                           static_cast<int>(iColumn), szDescription ? szDescription : "");
}

SQInteger SquirrelRuntimeError(HSQUIRRELVM v)
{
    Context* pContext = GetContext();
    if (pContext == nullptr)
        return 0;
    const SQChar* szMessage = nullptr;
    // Index 2 holds the error value, since index 1 is `this`. A value that is not a string gives
    // no message line, but the stack dump is still logged.
    if (sq_gettop(v) >= 2 && sq_gettype(v, 2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, 2, &szMessage)))
        pContext->LogError("sqvm: %s.", szMessage);
    pContext->LogError("Stack Dump:");
    SQStackInfos Info;
    // Level 0 is this handler; the dump starts at 1 and walks up until sq_stackinfos runs out of
    // levels.
    for (SQInteger iLevel = 1; SQ_SUCCEEDED(sq_stackinfos(v, iLevel, &Info)); ++iLevel)
    {
        pContext->LogError("[%d]: function [%s()] %s line [%d]\n", static_cast<int>(iLevel),
                           Info.funcname ? Info.funcname : "unknown_function",
                           Info.source ? Info.source : "unknown_source_file", static_cast<int>(Info.line));
    }
    // Zero tells the VM the handler returns no value.
    return 0;
}

} // namespace Lumen3D
