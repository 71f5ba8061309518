// Engine objects across the module boundary, with the attachment that keeps a
// module's private pointer and destructor callback for the object's whole life.
#include "BaseObjectImpl.h"

#include "Engine/Objects/BaseObject.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/ScriptStream.h"
#include "ReflectedClassImpl.h"

namespace Lumen3D::Interfaces
{

namespace
{

// Deleted with the object; its destructor is the module's destructor callback.
class CModuleObjectData final : public IUserData
{
public:
    // The owner is kept so that the destructor can hand the dying object to the module's callback.
    explicit CModuleObjectData(CBaseObject* pOwner) : m_pOwner(pOwner) {}
    ~CModuleObjectData() override
    {
        // The callback runs only when AddDestructor registered one. An attachment made by
        // SetPrivate alone is deleted without calling into the module.
        if (m_pfnDestructor)
            CBaseObjectImpl::RunDestructor(m_pOwner, m_pfnDestructor, m_pUserData);
    }

    CBaseObject* m_pOwner;
    // The engine never reads or frees this pointer. SetPrivate stores it and GetPrivate returns
    // it.
    void* m_pPrivate = nullptr;
    tModuleDestructor m_pfnDestructor = nullptr;
    void* m_pUserData = nullptr;
};

// Finds the object's plug-in attachment. With bCreate it makes and attaches one, except on an
// object that is already being destroyed, so callers must handle a null result.
CModuleObjectData* DataOf(CBaseObject* pObject, bool bCreate)
{
    auto* pData = static_cast<CModuleObjectData*>(pObject->GetUserData(USERDATA_PLUGIN));
    if (pData == nullptr && bCreate && !pObject->IsBeingDestroyed())
    {
        pData = new CModuleObjectData(pObject);
        pObject->SetUserData(USERDATA_PLUGIN, pData);
    }
    return pData;
}

} // namespace

// An owning adapter holds a reference on the object and registers itself as the object's adapter,
// so For hands it out again. A non-owning adapter does neither.
CBaseObjectImpl::CBaseObjectImpl(CBaseObject* pObject, bool bOwning) : m_pObject(pObject), m_bOwning(bOwning)
{
    if (m_bOwning)
    {
        m_pObject->AddRef();
        m_pObject->m_pPluginWrapper = this;
    }
}

CBaseObjectImpl::~CBaseObjectImpl()
{
    if (m_bOwning && m_pObject)
    {
        // The adapter is unregistered before the release, so For cannot return it while it is
        // being deleted.
        m_pObject->m_pPluginWrapper = nullptr;
        m_pObject->Release();
    }
}

CBaseObjectImpl* CBaseObjectImpl::For(CBaseObject* pObject)
{
    if (pObject == nullptr)
        return nullptr;
    // Reuse keeps one adapter per object: two For calls on the same object return the same
    // pointer, each with its own reference.
    if (auto* pAdapter = static_cast<CBaseObjectImpl*>(pObject->m_pPluginWrapper))
    {
        pAdapter->AddRef();
        return pAdapter;
    }
    return new CBaseObjectImpl(pObject, true);
}

CBaseObject* CBaseObjectImpl::ObjectOf(IBaseObject* pObject)
{
    // dynamic_cast yields null both for a null pointer and for an IBaseObject implemented by any
    // other class.
    auto* pAdapter = dynamic_cast<CBaseObjectImpl*>(pObject);
    return pAdapter ? pAdapter->m_pObject : nullptr;
}

CBaseObject* CBaseObjectImpl::ObjectOf(IStream* pStream)
{
    auto* pAdapter = dynamic_cast<CBaseObjectImpl*>(pStream);
    return pAdapter ? pAdapter->m_pObject : nullptr;
}

void CBaseObjectImpl::RunDestructor(CBaseObject* pDying, tModuleDestructor pfnDestructor, void* pUserData)
{
    // The object is past its own destructor: the callback gets a stand-in that holds no reference, and a
    // module that keeps the stand-in finds it empty afterwards.
    auto* pAdapter = new CBaseObjectImpl(pDying, false);
    pfnDestructor(static_cast<IBaseObject*>(pAdapter), pUserData);
    // From here on, SetPrivate, AddDestructor and AssignClass on this adapter return
    // RESULT_REFUSED, and GetPrivate returns null.
    pAdapter->m_pObject = nullptr;
    pAdapter->Release();
}

int32_t CBaseObjectImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IBaseObject::IID)
        return HandOut(ppOut, static_cast<IBaseObject*>(this));
    // IStream is answered only when the object is a script stream, so the same request gives
    // RESULT_NOT_FOUND for any other object.
    if (Id == IStream::IID && dynamic_cast<CScriptStream*>(m_pObject) != nullptr)
        return HandOut(ppOut, static_cast<IStream*>(this));
    return RESULT_NOT_FOUND;
}

int32_t CBaseObjectImpl::SetPrivate(void* pPrivate)
{
    if (m_pObject == nullptr)
        return RESULT_REFUSED;
    // This creates the attachment on first use. A null result here means the object is already
    // being destroyed.
    CModuleObjectData* pData = DataOf(m_pObject, true);
    if (pData == nullptr)
        return RESULT_REFUSED;
    pData->m_pPrivate = pPrivate;
    return RESULT_OK;
}

void* CBaseObjectImpl::GetPrivate()
{
    // No attachment is created here, so an object that never had SetPrivate yields null.
    CModuleObjectData* pData = m_pObject ? DataOf(m_pObject, false) : nullptr;
    return pData ? pData->m_pPrivate : nullptr;
}

int32_t CBaseObjectImpl::IsA(IReflectedClass* pClass)
{
    ReflectedClass* pOther = CReflectedClassImpl::ClassOf(pClass);
    // A null or foreign class pointer is reported as a null pointer before the object is looked
    // at.
    if (pOther == nullptr)
        return RESULT_NULL_POINTER;
    ReflectedClass* pOwn = m_pObject ? m_pObject->GetReflectedClass() : nullptr;
    // An object with no reflected class never matches, so it gives RESULT_NOT_FOUND rather than an
    // error.
    return pOwn && pOwn->IsA(pOther) ? RESULT_OK : RESULT_NOT_FOUND;
}

int32_t CBaseObjectImpl::AddDestructor(tModuleDestructor pfnDestructor, void* pUserData)
{
    if (pfnDestructor == nullptr)
        return RESULT_NULL_POINTER;
    if (m_pObject == nullptr)
        return RESULT_REFUSED;
    CModuleObjectData* pData = DataOf(m_pObject, true);
    if (pData == nullptr)
        return RESULT_REFUSED;
    // Each object takes one callback. A second AddDestructor leaves the first callback and its
    // user data in place.
    if (pData->m_pfnDestructor)
        return RESULT_ALREADY_SET;
    pData->m_pfnDestructor = pfnDestructor;
    pData->m_pUserData = pUserData;
    return RESULT_OK;
}

int32_t CBaseObjectImpl::AssignClass(IReflectedClass* pClass)
{
    ReflectedClass* pEngineClass = CReflectedClassImpl::ClassOf(pClass);
    if (pEngineClass == nullptr)
        return RESULT_NULL_POINTER;
    if (m_pObject == nullptr)
        return RESULT_REFUSED;
    // This replaces whatever class the object had before.
    m_pObject->SetReflectedClass(pEngineClass);
    return RESULT_OK;
}

int32_t CBaseObjectImpl::GetReflectedClass(IReflectedClass** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    ReflectedClass* pClass = m_pObject ? m_pObject->GetReflectedClass() : nullptr;
    if (pClass == nullptr)
        return RESULT_NOT_FOUND;
    *ppOut = new CReflectedClassImpl(pClass);
    return RESULT_OK;
}

} // namespace Lumen3D::Interfaces
