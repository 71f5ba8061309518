// CJSFunction: a script function as native code holds it (event handlers,
// timer callbacks, function values passed to natives). Calling it runs the
// function with its own environment current.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"
#include "JSRoot.h"
#include "JSScriptEnvironment.h"

namespace Lumen3D
{

class CJSFunction final : public CFunction
{
public:
    /// Roots the function, bound to the environment (may be null).
    CJSFunction(CJSScripting* pBinding, JSObject* pFunction, CJSScriptEnvironment* pEnvironment);

    /// Calls the function with `this` null; with a result array, its result is converted and appended.
    /// False (after logging the error) when it threw, was stopped, or the engine is gone.
    bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override;

    JSObject* GetObject() const { return m_Function.Get(); }

private:
    Strong<CJSScriptEnvironment> m_pEnvironment;
    CJSRoot m_Function;
};

} // namespace Lumen3D
