// The engine context and the binding's side of the scripting system: engine
// start and shutdown, publication of the classes, environments, and the
// deferred release of native objects whose wrappers the collector finalised.
#include "JSScripting/JSScripting.h"

#include "Engine/Core/Context.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Script/ReflectedClass.h"
#include "JSErrors.h"
#include "JSJobQueue.h"
#include "JSReferenceable.h"
#include "JSScriptEnvironment.h"
#include "JSScriptingClass.h"
#include "JSWatchdog.h"

#include <algorithm>

namespace Lumen3D
{

namespace
{

// Passed to JS_NewContext as the context's heap limit in bytes.
constexpr uint32_t HEAP_LIMIT_BYTES = 0x2000000;
// Set as the largest size the nursery may grow to, in bytes.
constexpr uint32_t NURSERY_BYTES = 0x1000000;

const JSClass g_BindingGlobalClass = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr,
                                      nullptr};

// Only environment realms carry a private pointer, so the binding global's realm is skipped.
void DestroyRealm(JS::GCContext*, JS::Realm* pRealm)
{
    // The environment's reference goes once the collector is done: its destruction touches the engine.
    if (auto* pEnvironment = static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(pRealm)))
        pEnvironment->GetBinding()->QueueRelease(pEnvironment);
}

} // namespace

CJSScripting::CJSScripting(CScripting* pScripting)
    : m_pScripting(pScripting), m_uiVMKey(HashName(VM_NAME, false)), m_pGlobal(std::make_unique<CJSRoot>(this))
{
    m_pScripting->RegisterVM(VM_NAME, this);
}

CJSScripting::~CJSScripting()
{
    // Unregisters from the scripting system before the engine is stopped.
    m_pScripting->UnregisterVM(this);
    StopEngine();
}

CJSScripting* CJSScripting::FromContext(JSContext* cx)
{
    return static_cast<CJSScripting*>(JS_GetContextPrivate(cx));
}

JSObject* CJSScripting::GetBindingGlobal() const
{
    return m_pGlobal->Get();
}

size_t CJSScripting::GetHeapBytes() const
{
    // Without a context this reports 0.
    return m_cx ? JS_GetGCParameter(m_cx, JSGC_BYTES) : 0;
}

bool CJSScripting::IsUsable() const
{
    if (m_cx == nullptr || m_bClosing)
        return false;
    if (std::this_thread::get_id() == m_OwnerThread)
        return true;
    // The engine belongs to the thread that made its context; a call from another thread is refused.
    if (!m_bWarnedThread)
    {
        // The warning is logged once per binding; every later call from another thread is refused
        // silently.
        m_bWarnedThread = true;
        if (Context* pLog = Lumen3D::GetContext())
            pLog->LogError("JavaScript called from a thread other than the one that runs it; the call is refused");
    }
    return false;
}

bool CJSScripting::StartEngine()
{
    if (!InitialiseJSEngine())
        return false;
    Context* pLog = Lumen3D::GetContext();
    // The context, the owner thread and the job queue are set up before any script can run,
    // because IsUsable, FromContext and promise handling all depend on them.
    m_cx = JS_NewContext(HEAP_LIMIT_BYTES);
    if (m_cx == nullptr)
    {
        if (pLog)
            pLog->LogError("unable to create the JavaScript engine context");
        return false;
    }
    m_OwnerThread = std::this_thread::get_id();
    JS_SetContextPrivate(m_cx, this);
    JS_SetGCParameter(m_cx, JSGC_MAX_NURSERY_BYTES, NURSERY_BYTES);
    // Whole collections only: weak pointers are updated and wrappers finalised in one go, with no
    // native code running in between that could delete the record a finalised wrapper points at.
    JS_SetGCParameter(m_cx, JSGC_INCREMENTAL_GC_ENABLED, 0);
    m_pJobQueue = std::make_unique<CJSJobQueue>(this);
    JS::SetJobQueue(m_cx, m_pJobQueue.get());
    // The queue is handed to the engine as the tracker's data, which TrackRejection casts back.
    JS::SetPromiseRejectionTrackerCallback(m_cx, CJSJobQueue::TrackRejection, m_pJobQueue.get());
    JS::SetDestroyRealmCallback(m_cx, DestroyRealm);
    // After each collection, UpdateWeakPointers updates or clears every record's engine object.
    JS_AddWeakPointerZonesCallback(m_cx, UpdateWeakPointers, this);
    if (!JS::InitSelfHostedCode(m_cx))
    {
        if (pLog)
            pLog->LogError("unable to start the JavaScript engine");
        // A failed start leaves no context, so a later CreateEnvironment tries to start again.
        JS_DestroyContext(m_cx);
        m_cx = nullptr;
        m_pJobQueue.reset();
        return false;
    }

    JS::RealmOptions Options;
    JS::RootedObject Global(m_cx,
                            JS_NewGlobalObject(m_cx, &g_BindingGlobalClass, nullptr, JS::FireOnNewGlobalHook, Options));
    bool bResult = Global && m_pGlobal->Set(Global);
    if (bResult)
    {
        JSAutoRealm Realm(m_cx, Global);
        // The root class has no reflected class and no parent; PublishClass makes it the parent of
        // classes that have no base.
        m_pBaseClass = new CJSScriptingClass(this, nullptr, "Referenceable");
        bResult = JS::InitRealmStandardClasses(m_cx) && m_pBaseClass->Initialise(m_cx, nullptr);
        if (!bResult)
            ReportPendingException(m_cx);
    }
    m_pWatchdog = std::make_unique<CJSWatchdog>(m_cx);
    // Classes requested before the engine existed are published now.
    if (bResult && m_bClassesRequested)
        bResult = DefineClasses();
    return bResult;
}

void CJSScripting::StopEngine()
{
    if (m_cx == nullptr)
        return;
    // Setting this first makes IsUsable false, so nothing re-enters the engine during shutdown.
    m_bClosing = true;
    m_pWatchdog.reset();
    // Objects finalised before shutdown are let go while the engine still exists.
    ReleaseFinalised();
    // Clearing drops the queued jobs' and rejections' roots before the roots are detached.
    m_pJobQueue->Clear();
    RemoveClassData(m_pScripting->GetRoot());
    delete m_pBaseClass;
    m_pBaseClass = nullptr;
    // Every root goes before the context: the final collection finalises every wrapper.
    for (CJSRoot* pRoot : m_Roots)
        pRoot->Detach();
    m_Roots.clear();
    // The callback is removed before the context is destroyed, so the final collection does not
    // run it.
    JS_RemoveWeakPointerZonesCallback(m_cx, UpdateWeakPointers);
    JS_DestroyContext(m_cx);
    m_cx = nullptr;
    // This second pass handles the wrappers finalised by the final collection inside
    // JS_DestroyContext.
    ReleaseFinalised();
    // Whatever is still attached belongs to native objects that outlive the engine.
    std::vector<CJSReferenceable*> Remaining(m_Referenceables.begin(), m_Referenceables.end());
    for (CJSReferenceable* pReferenceable : Remaining)
        pReferenceable->Detach();
    m_Referenceables.clear();
    // With bAll, every retired class record is deleted, whatever its live-object count.
    DeleteRetiredClasses(true);
    m_pJobQueue.reset();
}

// A null environment is accepted and only marks a call depth. Each non-null one holds a reference
// until it is popped.
void CJSScripting::PushEnvironment(CJSScriptEnvironment* pEnvironment)
{
    if (pEnvironment)
        pEnvironment->AddRef();
    m_Environments.push_back(pEnvironment);
    // The watchdog runs while any call is on the stack.
    if (m_pWatchdog)
        m_pWatchdog->SetRunning(true);
}

void CJSScripting::PopEnvironment()
{
    // The stack must not be empty; every pop pairs with an earlier push.
    CJSScriptEnvironment* pEnvironment = m_Environments.back();
    m_Environments.pop_back();
    if (m_pWatchdog && m_Environments.empty())
        m_pWatchdog->SetRunning(false);
    if (pEnvironment)
        pEnvironment->Release();
}

CJSScriptingClass* CJSScripting::GetClassData(const ReflectedClass* pClass) const
{
    return pClass ? static_cast<CJSScriptingClass*>(pClass->GetBindingData(m_uiVMKey)) : nullptr;
}

void CJSScripting::AddReferenceable(CJSReferenceable* pReferenceable)
{
    m_Referenceables.insert(pReferenceable);
}

void CJSScripting::RemoveReferenceable(CJSReferenceable* pReferenceable)
{
    m_Referenceables.erase(pReferenceable);
}

void CJSScripting::QueueFinalised(CJSReferenceable* pReferenceable)
{
    m_Finalised.push_back(pReferenceable);
}

void CJSScripting::UnqueueFinalised(CJSReferenceable* pReferenceable)
{
    // The m_bFinalised flag keeps a record from being queued twice, so erasing the first match is
    // enough.
    auto it = std::find(m_Finalised.begin(), m_Finalised.end(), pReferenceable);
    if (it != m_Finalised.end())
        m_Finalised.erase(it);
}

void CJSScripting::ReleaseFinalised()
{
    // Destroying one object may finalise or release others; each is taken off the lists first.
    while (!m_Finalised.empty() || !m_PendingReleases.empty())
    {
        // Finalised records go first, most recent first; a pending release is only processed once
        // the finalised list is empty.
        if (!m_Finalised.empty())
        {
            CJSReferenceable* pReferenceable = m_Finalised.back();
            m_Finalised.pop_back();
            pReferenceable->m_bFinalised = false;
            CBaseObject* pNative = pReferenceable->GetNative();
            // Three cases. If the native object now has another user data, only the stale record
            // is deleted. If the native object's count is 0, it is obliterated. Otherwise native
            // code holds it again and its user data is cleared.
            if (pNative->GetUserData(USERDATA_JAVASCRIPT) != pReferenceable)
                delete pReferenceable;
            else if (pNative->GetRefCount() <= 0)
                pNative->Obliterate();
            else // native code took the object up again: the next use makes a new wrapper
                pNative->SetUserData(USERDATA_JAVASCRIPT, nullptr);
            continue;
        }
        CBaseObject* pObject = m_PendingReleases.back();
        m_PendingReleases.pop_back();
        pObject->Release();
    }
}

void CJSScripting::UpdateWeakPointers(JSTracer* trc, void* pData)
{
    for (CJSReferenceable* pReferenceable : static_cast<CJSScripting*>(pData)->m_Referenceables)
    {
        // Records already finalised are skipped.
        if (pReferenceable->GetObject())
            JS_UpdateWeakPointerAfterGC(trc, &pReferenceable->m_Object);
    }
}

bool CJSScripting::PublishClass(ReflectedClass* pClass)
{
    // An already-published class returns true, so a base class shared by many classes is published
    // once.
    if (GetClassData(pClass))
        return true;
    // Classes without a base get the root class as their parent.
    CJSScriptingClass* pParent = m_pBaseClass;
    if (ReflectedClass* pBaseClass = pClass->GetBaseClass())
    {
        if (!PublishClass(pBaseClass))
            return false;
        pParent = GetClassData(pBaseClass);
    }
    auto* pData = new CJSScriptingClass(this, pClass, pClass->GetName().c_str());
    // If the class does not accept the binding data, the new record is deleted and publication
    // fails.
    if (!pClass->AddBindingData(m_uiVMKey, CJSScriptingClass::Destroy, pData))
    {
        delete pData;
        return false;
    }
    // The prototype chain is built before the members are published.
    return pData->Initialise(m_cx, pParent) && pData->PublishMembers(m_cx);
}

bool CJSScripting::PublishNamespaceClasses(const ReflectedNamespace* pNamespace)
{
    // PublishClass puts a base class (wherever it lives in the tree) before the classes derived from it.
    for (const auto& pClass : pNamespace->GetClasses())
    {
        if (!PublishClass(pClass.get()))
            return false;
    }
    for (const auto& pChild : pNamespace->GetNamespaces())
    {
        if (!PublishNamespaceClasses(pChild.get()))
            return false;
    }
    return true;
}

bool CJSScripting::DefineClasses()
{
    if (m_cx == nullptr)
    {
        // Without an engine the request is only remembered; StartEngine publishes the classes
        // later.
        m_bClassesRequested = true;
        return true;
    }
    if (!IsUsable())
        return false;
    // Prototypes are made in the binding global's realm, which every environment's realm shares a
    // compartment with.
    JSAutoRealm Realm(m_cx, GetBindingGlobal());
    if (PublishNamespaceClasses(m_pScripting->GetRoot()))
        return true;
    ReportPendingException(m_cx);
    return false;
}

void CJSScripting::RemoveClassData(const ReflectedNamespace* pNamespace)
{
    for (const auto& pClass : pNamespace->GetClasses())
        pClass->RemoveBindingData(m_uiVMKey);
    for (const auto& pChild : pNamespace->GetNamespaces())
        RemoveClassData(pChild.get());
}

void CJSScripting::DeleteRetiredClasses(bool bAll)
{
    std::erase_if(m_RetiredClasses,
                  [bAll](SJSClassRecord* pRecord)
                  {
                      // Without bAll, a record is only deleted once its live-object count is 0 or
                      // less. For example, a record with 2 live objects stays until a later pass
                      // finds none.
                      if (!bAll && pRecord->m_iLiveObjects > 0)
                          return false;
                      delete pRecord;
                      return true;
                  });
}

void CJSScripting::CollectGarbage()
{
    if (!IsUsable())
        return;
    // Incremental collection is disabled in StartEngine, so this is a whole collection.
    JS_GC(m_cx);
    // Inside a script call the outermost call lets the objects go when it ends.
    if (m_Environments.empty())
        ReleaseFinalised();
    // Retired class records with no live objects are deleted after every collection.
    DeleteRetiredClasses(false);
}

void CJSScripting::RunJobs()
{
    // Nothing runs without a queue or when the call would be refused.
    if (m_pJobQueue && IsUsable())
        m_pJobQueue->runJobs(m_cx);
}

CScriptEnvironment* CJSScripting::CreateEnvironment(const char* szName)
{
    // The engine is started lazily by the first environment, and never again once shutdown has
    // begun.
    if (m_cx == nullptr && !m_bClosing && !StartEngine())
        return nullptr;
    if (!IsUsable())
        return nullptr;
    auto* pEnvironment = new CJSScriptEnvironment(this, szName);
    if (!pEnvironment->Create())
    {
        // Release gives back the reference the environment was created with.
        pEnvironment->Release();
        return nullptr;
    }
    return pEnvironment;
}

} // namespace Lumen3D
