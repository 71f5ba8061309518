// CNativeFunction: a native entry wrapped as a callable script function, so
// native code (and plug-ins) can hand scripts a function value that runs it.
#pragma once

#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ScriptFunction.h"

namespace Lumen3D
{

class CScripting;

class CNativeFunction : public CFunction
{
public:
    CNativeFunction(CScripting* pScripting, const ScriptFunction& Function, void* pUserData)
        : m_pScripting(pScripting), m_Function(Function), m_pUserData(pUserData)
    {
    }

    /// Runs the entry with a fresh call state; on success its results replace those in pResults.
    bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override;

private:
    CScripting* m_pScripting;
    ScriptFunction m_Function;
    void* m_pUserData;
};

} // namespace Lumen3D
