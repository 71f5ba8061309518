// Protected runs of Squirrel code.
#include "SquirrelRunScope.h"

namespace Lumen3D
{

CSqRunScope::CSqRunScope(CSqScripting* pBinding, CSqScriptEnvironment* pEnvironment)
    : m_pBinding(pBinding), m_pKeepAlive(pEnvironment), m_pThread(pEnvironment->GetThread())
{
    pEnvironment->EnterRun();
    // The constant table in use is kept on the thread's stack below the run.
    sq_pushconsttable(m_pThread);
    m_iSaved = sq_gettop(m_pThread);
    pEnvironment->GetConstants().Push(m_pThread);
    sq_setconsttable(m_pThread);
    m_Activation.m_pEnvironment = pEnvironment;
    m_pBinding->PushActivation(m_Activation);
}

CSqRunScope::~CSqRunScope()
{
    m_pBinding->PopActivation(m_Activation);
    CSqScriptEnvironment* pEnvironment = m_pKeepAlive.Get();
    tSquirrelStrongReference& Constants = pEnvironment->GetConstants();
    sq_pushconsttable(m_pThread);
    HSQOBJECT Current;
    sq_getstackobj(m_pThread, -1, &Current);
    if (Constants.IsSet() && Current._unVal.raw != Constants.GetObject()._unVal.raw)
        Constants.Set(m_pBinding->GetHandle(), Current);
    sq_push(m_pThread, m_iSaved);
    sq_setconsttable(m_pThread);
    sq_settop(m_pThread, m_iSaved - 1);
    pEnvironment->LeaveRun();
}

bool RunClosure(HSQUIRRELVM v, SQInteger iParams, bool bWithResult)
{
    SQInteger iTop = sq_gettop(v) - iParams - 1;
    bool bResult = SQ_SUCCEEDED(sq_call(v, iParams, bWithResult ? SQTrue : SQFalse, SQTrue));
    if (bResult && sq_getvmstate(v) == SQ_VMSTATE_SUSPENDED)
    {
        // Only threads a script made may wait; an environment's own thread must be idle again
        // before native code goes on, so the suspension is turned into an error where it happened.
        sq_throwerror(v, "cannot suspend the thread of a resource; use thread.create");
        sq_wakeupvm(v, SQFalse, SQFalse, SQTrue, SQTrue);
        bResult = false;
    }
    if (bResult && bWithResult)
    {
        // The result takes the closure's place.
        sq_remove(v, iTop + 1);
        sq_settop(v, iTop + 1);
        return true;
    }
    sq_settop(v, iTop);
    return bResult;
}

} // namespace Lumen3D
