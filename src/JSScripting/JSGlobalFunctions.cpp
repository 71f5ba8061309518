// The console writes the script's output (the server log, or the operator a command
// answers); only the first argument is written.
#include "JSGlobalFunctions.h"

#include "Engine/Core/Logger.h"
#include "JSScripting/JSScripting.h"

namespace Lumen3D
{

const char g_szThreadScriptName[] = "builtin";

// A generator that yields a delay (a number, or the array thread.wait makes) is resumed that many
// milliseconds later through setTimeout.
const char g_szThreadScript[] = R"js(
{
    const Next = function (generator) {
        const result = generator.next();
        if (!result.done) {
            const delay = Array.isArray(result.value) ? result.value[0] : result.value;
            setTimeout(Next, delay, generator);
        }
    };
    global.thread = {
        create(generatorFunction) { Next(generatorFunction()); },
        wait(milliseconds) { return [milliseconds]; },
    };
}
)js";

namespace
{

// Only argument 0 is converted with JS::ToString, so console.log() logs "undefined" and further
// arguments are ignored; the text goes out as UTF-8. A failed conversion returns false, leaving
// the engine's exception pending.
bool LogFirstArgument(JSContext* cx, unsigned uiArgc, JS::Value* pValues, eLogType eType)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    JS::RootedString Text(cx, JS::ToString(cx, Args.get(0)));
    if (!Text)
        return false;
    JS::UniqueChars pText = JS_EncodeStringToUTF8(cx, Text);
    if (!pText)
        return false;
    LogScriptOutput(eType, pText.get());
    // Every console call returns undefined to the script.
    Args.rval().setUndefined();
    return true;
}

bool ConsoleLog(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    return LogFirstArgument(cx, uiArgc, pValues, LOGTYPE_INFO);
}

bool ConsoleWarn(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    return LogFirstArgument(cx, uiArgc, pValues, LOGTYPE_WARN);
}

bool ConsoleError(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    return LogFirstArgument(cx, uiArgc, pValues, LOGTYPE_ERROR);
}

// Logs argument 1 as an error only when argument 0 is falsy; console.assert(0) with no message
// logs "undefined", and a truthy first argument logs nothing.
bool ConsoleAssert(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    // The return value is set before the early return, so a passing assertion also returns
    // undefined.
    Args.rval().setUndefined();
    if (JS::ToBoolean(Args.get(0)))
        return true;
    JS::RootedString Text(cx, JS::ToString(cx, Args.get(1)));
    // A failed ToString leaves Text null and skips encoding, so either failure ends in false.
    JS::UniqueChars pText = Text ? JS_EncodeStringToUTF8(cx, Text) : nullptr;
    if (!pText)
        return false;
    LogScriptOutput(LOGTYPE_ERROR, pText.get());
    return true;
}

bool CollectGarbage(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    // Native objects of finalised wrappers are let go when the outermost script call ends.
    JS_GC(cx);
    Args.rval().setUndefined();
    return true;
}

} // namespace

// Definitions stop at the first failure and return false, leaving any earlier ones in place.
bool DefineGlobalFunctions(JSContext* cx, JS::HandleObject Global)
{
    if (!JS_DefineFunction(cx, Global, "collectGarbage", CollectGarbage, 0, 0))
        return false;
    JS::RootedObject Console(cx, JS_NewPlainObject(cx));
    if (!Console || !JS_DefineProperty(cx, Global, "console", Console, 0))
        return false;
    JSFunction* pLog = JS_DefineFunction(cx, Console, "log", ConsoleLog, 1, 0);
    if (pLog == nullptr)
        return false;
    // console.info is a second property holding the very function object of console.log, not a
    // separate native.
    JS::RootedObject Log(cx, JS_GetFunctionObject(pLog));
    // The 1 and 2 passed here become each function's length property.
    return JS_DefineProperty(cx, Console, "info", Log, 0) &&
           JS_DefineFunction(cx, Console, "assert", ConsoleAssert, 2, 0) &&
           JS_DefineFunction(cx, Console, "warn", ConsoleWarn, 1, 0) &&
           JS_DefineFunction(cx, Console, "error", ConsoleError, 1, 0);
}

} // namespace Lumen3D
