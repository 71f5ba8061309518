// Value conversion between the engine and script values.
#pragma once

#include "JSEngine.h"

namespace Lumen3D
{

class CArgument;
class CArgumentArray;
class CBaseObject;
class CJSScripting;

/// The script value of an engine value (one reference); null with an exception pending when it cannot be made.
CArgument* ToArgument(CJSScripting* pBinding, JSContext* cx, JS::HandleValue Value);
/// Appends the script values of a call's arguments; false with an exception pending.
bool AppendArguments(CJSScripting* pBinding, JSContext* cx, const JS::CallArgs& Args, CArgumentArray& Arguments);
/// The engine value of a script value. As a native result (bResult) what has no value is null; as an
/// argument of a script function it is undefined. False with an exception pending.
bool ToJSValue(CJSScripting* pBinding, JSContext* cx, const CArgument* pValue, bool bResult,
               JS::MutableHandleValue Out);
/// The wrapper of a native object, made when it has none; null for no object.
JSObject* ReturnObject(CJSScripting* pBinding, JSContext* cx, CBaseObject* pObject);

} // namespace Lumen3D
