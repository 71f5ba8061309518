// Script error reports: the message, then where it happened.
#pragma once

#include "JSEngine.h"

namespace Lumen3D
{

/// Logs an exception value: its message, then "File: %s Line: %d Column: %d" when it names a file.
void ReportException(JSContext* cx, JS::HandleValue Exception);
/// Takes, clears and logs the pending exception; nothing when none is pending (a stopped script).
void ReportPendingException(JSContext* cx);

} // namespace Lumen3D
