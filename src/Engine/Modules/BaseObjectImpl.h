// CBaseObjectImpl: an engine object as a module sees it (IBaseObject, and
// IStream for script streams). The object keeps its one adapter in
// m_pPluginWrapper; the module's private pointer and destructor callback live
// in the object's plug-in attachment, so they outlast any adapter.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class CBaseObject;
}

namespace Lumen3D::Interfaces
{

class CBaseObjectImpl final : public IBaseObject, public IStream
{
    LUMEN_ADAPTER_REFCOUNT

public:
    /// The object's adapter with a new reference for the caller (made when it has none); null for null.
    static CBaseObjectImpl* For(CBaseObject* pObject);
    /// The engine object behind a module's interface pointer, or null when it is none of ours.
    static CBaseObject* ObjectOf(IBaseObject* pObject);
    static CBaseObject* ObjectOf(IStream* pStream);

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;

    int32_t SetPrivate(void* pPrivate) override;
    void* GetPrivate() override;
    int32_t IsA(IReflectedClass* pClass) override;
    int32_t AddDestructor(tModuleDestructor pfnDestructor, void* pUserData) override;
    int32_t AssignClass(IReflectedClass* pClass) override;
    int32_t GetReflectedClass(IReflectedClass** ppOut) override;

    CBaseObject* GetObject() const { return m_pObject; }
    /// Runs a destructor callback for an object that is being destroyed: the adapter holds no reference.
    static void RunDestructor(CBaseObject* pDying, tModuleDestructor pfnDestructor, void* pUserData);

private:
    CBaseObjectImpl(CBaseObject* pObject, bool bOwning);
    virtual ~CBaseObjectImpl();

    CBaseObject* m_pObject;
    bool m_bOwning;
};

} // namespace Lumen3D::Interfaces
