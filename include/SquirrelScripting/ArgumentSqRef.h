// CArgumentSqRef: the script value (tag 20) that carries a Squirrel value
// native code has no kind for (a table, a thread, a native closure), so it can
// travel through native code and come back to Squirrel as the same value.
#pragma once

#include "Engine/Script/Argument.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Lumen3D
{

class CArgumentSqRef final : public CArgument
{
public:
    /// References the Squirrel value at the stack index of v.
    CArgumentSqRef(CSqVMHandle* pHandle, HSQUIRRELVM v, SQInteger iIndex);

    /// A second counted handle to the same value.
    CArgument* Clone() const override;
    /// Pushes the referenced value onto v (null when the VM is gone).
    bool Push(HSQUIRRELVM v) const { return m_Reference.Push(v); }

private:
    CArgumentSqRef() : CArgument(ARGUMENT_SQREF) {}

    tSquirrelStrongReference m_Reference;
};

} // namespace Lumen3D
