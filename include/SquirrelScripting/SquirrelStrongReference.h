// tSquirrelStrongReference: keeps one Squirrel value alive from native code
// through a reference counted in the VM's reference table, and pushes it again
// on demand. An empty reference holds null.
#pragma once

#include "Engine/Objects/Strong.h"
#include "SquirrelScripting/SquirrelVMHandle.h"

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

class tSquirrelStrongReference
{
public:
    tSquirrelStrongReference() { sq_resetobject(&m_Object); }
    ~tSquirrelStrongReference() { Clear(); }
    tSquirrelStrongReference(const tSquirrelStrongReference&) = delete;
    tSquirrelStrongReference& operator=(const tSquirrelStrongReference&) = delete;

    /// References the value at the stack index of v (any thread of the binding's VM); the old one is released.
    void Set(CSqVMHandle* pHandle, HSQUIRRELVM v, SQInteger iIndex);
    /// References a value named by a handle.
    void Set(CSqVMHandle* pHandle, const HSQOBJECT& Object);
    /// Releases the reference; harmless when empty or when the VM is closed.
    void Clear();
    /// Pushes the value onto v; pushes null and answers false when empty or the VM is closed.
    bool Push(HSQUIRRELVM v) const;

    bool IsSet() const { return m_pHandle && m_pHandle->GetVM() != nullptr && !sq_isnull(m_Object); }
    const HSQOBJECT& GetObject() const { return m_Object; }
    CSqVMHandle* GetHandle() const { return m_pHandle.Get(); }

private:
    Strong<CSqVMHandle> m_pHandle;
    HSQOBJECT m_Object;
};

} // namespace Lumen3D
