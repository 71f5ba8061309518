// CJSCallScope: what every call from native code into scripts holds for the
// length of the call: the environment on top of the environment stack (and
// alive), its realm entered, and the runaway-script deadline armed. When the
// outermost call ends, promise jobs run and the native objects of finalised
// wrappers are let go.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "JSEngine.h"
#include "JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"

#include <optional>

namespace Lumen3D
{

class CJSCallScope
{
public:
    CJSCallScope(CJSScripting* pBinding, CJSScriptEnvironment* pEnvironment)
        : m_pBinding(pBinding), m_pKeepAlive(pEnvironment)
    {
        m_Watchdog.emplace();
        JSObject* pGlobal = pEnvironment ? pEnvironment->GetGlobal() : nullptr;
        m_Realm.emplace(pBinding->GetContext(), pGlobal ? pGlobal : pBinding->GetBindingGlobal());
        m_pBinding->PushEnvironment(pEnvironment);
    }
    ~CJSCallScope()
    {
        m_pBinding->PopEnvironment();
        m_Realm.reset();
        // Promise jobs are calls of their own, with a deadline of their own.
        m_Watchdog.reset();
        if (m_pBinding->GetEnvironmentDepth() == 0)
        {
            m_pBinding->RunJobs();
            m_pBinding->ReleaseFinalised();
        }
    }
    CJSCallScope(const CJSCallScope&) = delete;
    CJSCallScope& operator=(const CJSCallScope&) = delete;

private:
    CJSScripting* m_pBinding;
    Strong<CJSScriptEnvironment> m_pKeepAlive;
    std::optional<CScriptWatchdog::CScope> m_Watchdog;
    std::optional<JSAutoRealm> m_Realm;
};

} // namespace Lumen3D
