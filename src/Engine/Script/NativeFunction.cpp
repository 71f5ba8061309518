// Calling a wrapped native entry as a script function.
#include "Engine/Script/NativeFunction.h"

#include "Engine/Script/NativeState.h"

namespace Lumen3D
{

bool CNativeFunction::Call(const CArgumentArray& Arguments, CReturnValue* pResults)
{
    CNativeState State(m_pScripting, nullptr, &Arguments);
    if (!m_Function.Call(&State, static_cast<int>(Arguments.GetCount()), m_pUserData))
        return false;
    if (pResults)
        State.m_RVal.Move(*pResults);
    return true;
}

} // namespace Lumen3D
