// CSqVMHandle: the Squirrel VM as the references into it see it. The binding
// empties it when it closes the VM, so a reference that outlives the binding
// (a function value kept by native code, say) releases nothing.
#pragma once

#include "Engine/Objects/RefCounted.h"

struct SQVM;

namespace Lumen3D
{

class CSqVMHandle final : public CRefCounted
{
public:
    explicit CSqVMHandle(SQVM* pVM) : m_pVM(pVM) {}

    /// The root VM, or null once it has been closed.
    SQVM* GetVM() const { return m_pVM; }
    /// Called by the binding as it closes the VM.
    void Invalidate() { m_pVM = nullptr; }

private:
    SQVM* m_pVM;
};

} // namespace Lumen3D
