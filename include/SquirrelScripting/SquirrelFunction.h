// CSqFunction: a Squirrel closure as native code holds it (event handlers,
// timer callbacks, function values passed to natives). Calling it runs the
// closure on its environment's thread with that environment current.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Lumen3D
{

class CSqScriptEnvironment;

class CSqFunction final : public CFunction
{
public:
    /// References the closure at the stack index of v, bound to the environment (may be null).
    CSqFunction(CSqVMHandle* pHandle, HSQUIRRELVM v, SQInteger iIndex, CSqScriptEnvironment* pEnvironment);
    ~CSqFunction() override;

    /// Calls the closure with the environment's global table as `this`; with a result array, its
    /// result is converted and appended. False when it raised an error (logged) or its environment is gone.
    bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override;

    /// Pushes the closure itself onto v.
    bool Push(HSQUIRRELVM v) const { return m_Closure.Push(v); }
    CSqScriptEnvironment* GetEnvironment() const { return m_pEnvironment.Get(); }

private:
    Strong<CSqScriptEnvironment> m_pEnvironment;
    tSquirrelStrongReference m_Closure;
};

} // namespace Lumen3D
