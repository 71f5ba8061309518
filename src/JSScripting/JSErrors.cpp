// Error reports through the engine's report builder, which reads message,
// file and line from Error objects and makes a text of anything else thrown.
#include "JSErrors.h"

#include "Engine/Core/Context.h"

namespace Lumen3D
{

namespace
{

void Report(JSContext* cx, const JS::ExceptionStack& Stack)
{
    JS::ErrorReportBuilder Builder(cx);
    if (!Builder.init(cx, Stack, JS::ErrorReportBuilder::WithSideEffects))
    {
        JS_ClearPendingException(cx);
        return;
    }
    Context* pContext = GetContext();
    if (pContext == nullptr)
        return;
    const char* szMessage = Builder.toStringResult().c_str();
    pContext->LogError("%s", szMessage ? szMessage : "(unknown error)");
    const JSErrorReport* pReport = Builder.report();
    if (pReport && pReport->filename)
        pContext->LogError("File: %s Line: %u Column: %u", pReport->filename, pReport->lineno, pReport->column);
}

} // namespace

void ReportException(JSContext* cx, JS::HandleValue Exception)
{
    JS::ExceptionStack Stack(cx, Exception, nullptr);
    Report(cx, Stack);
}

void ReportPendingException(JSContext* cx)
{
    if (!JS_IsExceptionPending(cx))
        return;
    JS::ExceptionStack Stack(cx);
    if (!JS::StealPendingExceptionStack(cx, &Stack))
    {
        JS_ClearPendingException(cx);
        return;
    }
    Report(cx, Stack);
}

} // namespace Lumen3D
