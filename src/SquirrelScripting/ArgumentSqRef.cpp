// Squirrel values carried through native code.
#include "SquirrelScripting/ArgumentSqRef.h"

namespace Lumen3D
{

CArgumentSqRef::CArgumentSqRef(CSqVMHandle* pHandle, HSQUIRRELVM v, SQInteger iIndex) : CArgument(ARGUMENT_SQREF)
{
    m_Reference.Set(pHandle, v, iIndex);
}

CArgument* CArgumentSqRef::Clone() const
{
    auto* pClone = new CArgumentSqRef();
    // The clone's reference is set from this one's handle and object, so both name the same script
    // value.
    pClone->m_Reference.Set(m_Reference.GetHandle(), m_Reference.GetObject());
    return WithResolver(pClone);
}

} // namespace Lumen3D
