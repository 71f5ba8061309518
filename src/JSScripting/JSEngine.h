// The one place the SpiderMonkey headers come in. They stay inside this
// folder, included as system headers, so their size and warnings stay out of
// the rest of the server.
#pragma once

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <jsapi.h>
#include <jsfriendapi.h>

namespace Lumen3D
{

/// Starts the engine once per process; false (after logging the reason) when it cannot start.
bool InitialiseJSEngine();

} // namespace Lumen3D
