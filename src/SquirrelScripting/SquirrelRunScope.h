// CSqRunScope: what every run of Squirrel code from native code holds for its
// length: the environment on top of the active-environment stack (and alive,
// its thread too), its constant table installed, and the runaway-script
// deadline armed. On leaving, a constant table the script installed itself is
// kept as the environment's.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "SquirrelScripting/SquirrelScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"

namespace Lumen3D
{

class CSqRunScope
{
public:
    /// The environment must be alive (it has a thread).
    CSqRunScope(CSqScripting* pBinding, CSqScriptEnvironment* pEnvironment);
    ~CSqRunScope();
    CSqRunScope(const CSqRunScope&) = delete;
    CSqRunScope& operator=(const CSqRunScope&) = delete;

    /// The environment's thread, on which the code runs.
    HSQUIRRELVM GetThread() const { return m_pThread; }

private:
    CSqScripting* m_pBinding;
    Strong<CSqScriptEnvironment> m_pKeepAlive;
    HSQUIRRELVM m_pThread;
    SQInteger m_iSaved;
    SSqActivation m_Activation;
    CScriptWatchdog::CScope m_Watchdog;
};

/// Calls the closure below the iParams values on top of v (`this` and the arguments) with errors
/// going to the error handler. Leaves the stack as it was before the closure, with the result on
/// top when bResult is true and the call succeeded. False on error.
bool RunClosure(HSQUIRRELVM v, SQInteger iParams, bool bResult = false);

} // namespace Lumen3D
