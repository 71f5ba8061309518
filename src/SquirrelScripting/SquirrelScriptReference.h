// CSqScriptReference: the Squirrel attachment of a native object. It names the
// object's live instance without counting it, so the object finds its one
// instance while the instance alone decides how long it lives; the instance
// holds one reference to the object and its release hook hands it back.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "SquirrelScripting/SquirrelVMHandle.h"

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

class CSqScriptReference final : public IUserData
{
public:
    CSqScriptReference(CBaseObject* pObject, CSqVMHandle* pHandle);
    /// The object is going: an instance that still refers to it is cut loose.
    ~CSqScriptReference() override;

    /// Pushes the object's live instance and answers true; answers false (nothing pushed) when it has none.
    bool PushInstance(HSQUIRRELVM v) const;
    /// Makes the instance at the index the object's one: user pointer, release hook and one object reference.
    void Attach(HSQUIRRELVM v, SQInteger iIndex);

    CBaseObject* GetObject() const { return m_pObject; }
    /// The VM the attachment belongs to; one of a closed VM is replaced on the next push.
    CSqVMHandle* GetHandle() const { return m_pHandle.Get(); }

    /// The release hook of wrapping instances; its pointer is the attachment.
    static SQInteger Finaliser(SQUserPointer pData, SQInteger iSize);

private:
    CBaseObject* m_pObject;
    Strong<CSqVMHandle> m_pHandle;
    HSQOBJECT m_Instance;
};

} // namespace Lumen3D
