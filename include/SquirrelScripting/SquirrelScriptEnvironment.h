// CSqScriptEnvironment: one resource's Squirrel scripts. Each environment runs
// on its own VM thread whose root table holds a chosen set of the standard
// library, the published reflection tree and the thread library, and it has
// its own constant table, so resources see neither each other's globals nor
// each other's constants and enums.
#pragma once

#include "Engine/Script/Scripting.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Lumen3D
{

class CSqScripting;

class CSqScriptEnvironment final : public CScriptEnvironment
{
public:
    explicit CSqScriptEnvironment(CSqScripting* pBinding);
    /// Unlinks itself from the binding and releases its thread and constant table.
    ~CSqScriptEnvironment() override;

    /// Makes the thread, its global and constant tables and runs the thread library; false when the VM is gone.
    bool Create();
    /// Releases the thread and constant table; the scripts' globals go with the next collection.
    /// Destroyed while its code runs (a script stopping its own resource), it lets go once the run ends.
    void Destroy() override;
    /// Compiles the stream as Squirrel source and runs it with the global table as `this`; compile
    /// and run-time errors are logged and answered with false.
    bool DoFile(Stream* pStream, const char* szChunkName) override;

    /// The environment's VM thread, or null once destroyed.
    HSQUIRRELVM GetThread() const { return m_Thread.IsSet() && !m_bDestroyPending ? m_pThread : nullptr; }
    /// Marks a run of the environment's code (CSqRunScope); the thread stays while any runs.
    void EnterRun() { ++m_iRunCount; }
    void LeaveRun();
    bool IsAlive() const { return GetThread() != nullptr; }
    /// The binding, or null once it has gone.
    CSqScripting* GetBinding() const { return m_pBinding; }
    tSquirrelStrongReference& GetConstants() { return m_Constants; }

    /// The binding is going: the environment (already destroyed) no longer belongs to its list.
    void Detach() { m_pBinding = nullptr; }

    /// The binding's list of live environments.
    CSqScriptEnvironment* m_pPrevious = nullptr;
    CSqScriptEnvironment* m_pNext = nullptr;

private:
    CSqScripting* m_pBinding;
    HSQUIRRELVM m_pThread = nullptr;
    tSquirrelStrongReference m_Thread;
    tSquirrelStrongReference m_Constants;
    int m_iRunCount = 0;
    bool m_bDestroyPending = false;
};

} // namespace Lumen3D
