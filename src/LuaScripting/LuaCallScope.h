// CLuaCallScope: what every call from native code into Lua holds for the
// length of the call: the environment on top of the active-environment stack
// (and alive), and the runaway-script deadline armed.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

namespace Lumen3D
{

class CLuaCallScope
{
public:
    CLuaCallScope(CLuaScripting* pBinding, CLuaScriptEnvironment* pEnvironment)
        : m_pBinding(pBinding), m_pKeepAlive(pEnvironment)
    {
        m_Activation.m_pEnvironment = pEnvironment;
        m_pBinding->PushActivation(m_Activation);
    }
    ~CLuaCallScope() { m_pBinding->PopActivation(m_Activation); }
    CLuaCallScope(const CLuaCallScope&) = delete;
    CLuaCallScope& operator=(const CLuaCallScope&) = delete;

private:
    CLuaScripting* m_pBinding;
    Strong<CLuaScriptEnvironment> m_pKeepAlive;
    SLuaActivation m_Activation;
    CScriptWatchdog::CScope m_Watchdog;
};

} // namespace Lumen3D
