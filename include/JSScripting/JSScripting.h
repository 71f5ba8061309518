// CJSScripting: the JavaScript binding on SpiderMonkey. It owns the one engine
// context of the process (made with the first environment), publishes the
// reflection tree as classes and prototypes in a global object of its own,
// makes a global object per resource environment and keeps the stack of
// environments whose code is running. Native objects reach scripts through
// wrappers tied to them by their JavaScript attachment. It registers itself
// with the scripting system as "SpiderMonkey"; the scripting system (and its
// reflection tree) must outlive it. All engine work happens on the thread that
// made the context.
#pragma once

#include "Engine/Script/ScriptFunction.h"
#include "Engine/Script/Scripting.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

struct JSContext;
class JSObject;
class JSTracer;

namespace Lumen3D
{

class CJSScriptEnvironment;
class CJSScriptingClass;
class CJSReferenceable;
class CJSRoot;
class CJSWatchdog;
class CJSJobQueue;
struct SJSClassRecord;

class CJSScripting final : public CScriptingVM
{
public:
    /// The name the binding registers under; its CRC-32 is the VM key.
    static constexpr const char* VM_NAME = "SpiderMonkey";

    /// Registers as "SpiderMonkey"; the engine starts with the first environment.
    explicit CJSScripting(CScripting* pScripting);
    /// Destroys the context, drops the per-class data from the reflection tree and unregisters.
    ~CJSScripting() override;
    CJSScripting(const CJSScripting&) = delete;
    CJSScripting& operator=(const CJSScripting&) = delete;

    /// Publishes every class not yet published; before the engine runs it only remembers the request.
    bool DefineClasses() override;
    /// A full collection, then the native objects whose wrappers it finalised are let go.
    void CollectGarbage() override;
    /// A new environment (one reference for the caller), or null after logging why.
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    /// The binding that owns a context.
    static CJSScripting* FromContext(JSContext* cx);

    JSContext* GetContext() const { return m_cx; }
    CScripting* GetScripting() const { return m_pScripting; }
    uint32_t GetVMKey() const { return m_uiVMKey; }
    /// The binding's own global object, where classes and prototypes live; null before the engine starts.
    JSObject* GetBindingGlobal() const;
    /// True on the thread that runs the engine, while it runs; a call from another thread is logged once.
    bool IsUsable() const;

    /// The environment of the code running now (the top of the stack), or null.
    CJSScriptEnvironment* GetCurrentEnvironment() const
    {
        return m_Environments.empty() ? nullptr : m_Environments.back();
    }
    /// Puts an environment on top of the stack (with a reference) and takes it off again.
    void PushEnvironment(CJSScriptEnvironment* pEnvironment);
    void PopEnvironment();
    size_t GetEnvironmentDepth() const { return m_Environments.size(); }

    /// The class data of a published class, or null.
    CJSScriptingClass* GetClassData(const ReflectedClass* pClass) const;
    /// "Referenceable", the root of every published class.
    CJSScriptingClass* GetBaseClass() const { return m_pBaseClass; }

    // Bookkeeping of the objects that hold engine things, so that nothing touches
    // the engine after the context is gone.
    void AddRoot(CJSRoot* pRoot) { m_Roots.insert(pRoot); }
    void RemoveRoot(CJSRoot* pRoot) { m_Roots.erase(pRoot); }
    void AddReferenceable(CJSReferenceable* pReferenceable);
    void RemoveReferenceable(CJSReferenceable* pReferenceable);
    /// A wrapper was finalised: its native object is let go once the collector is done.
    void QueueFinalised(CJSReferenceable* pReferenceable);
    void UnqueueFinalised(CJSReferenceable* pReferenceable);
    /// A native object a finalised engine object held: released once the collector is done.
    void QueueRelease(CBaseObject* pObject) { m_PendingReleases.push_back(pObject); }
    /// Lets go of what finalisers queued; never while the collector runs.
    void ReleaseFinalised();
    /// A class record whose class is gone but may still be in use by engine objects.
    void RetireClassRecord(SJSClassRecord* pRecord) { m_RetiredClasses.push_back(pRecord); }
    /// Live registered wrappers and prototypes.
    size_t GetReferenceableCount() const { return m_Referenceables.size(); }
    /// The bytes the engine's collected heap holds now; 0 before the engine starts.
    size_t GetHeapBytes() const;

    CJSJobQueue* GetJobQueue() const { return m_pJobQueue.get(); }
    /// Runs queued promise jobs and reports rejections nobody handled; called when the outermost script call ends.
    void RunJobs();

private:
    bool StartEngine();
    void StopEngine();
    bool PublishClass(ReflectedClass* pClass);
    bool PublishNamespaceClasses(const ReflectedNamespace* pNamespace);
    void RemoveClassData(const ReflectedNamespace* pNamespace);
    void DeleteRetiredClasses(bool bAll);
    static void UpdateWeakPointers(JSTracer* trc, void* pData);

    CScripting* m_pScripting;
    uint32_t m_uiVMKey;
    JSContext* m_cx = nullptr;
    std::thread::id m_OwnerThread;
    std::unique_ptr<CJSRoot> m_pGlobal;
    std::vector<CJSScriptEnvironment*> m_Environments;
    CJSScriptingClass* m_pBaseClass = nullptr;
    bool m_bClassesRequested = false;
    bool m_bClosing = false;
    mutable bool m_bWarnedThread = false;
    std::unordered_set<CJSReferenceable*> m_Referenceables;
    std::unordered_set<CJSRoot*> m_Roots;
    std::vector<CJSReferenceable*> m_Finalised;
    std::vector<CBaseObject*> m_PendingReleases;
    std::vector<SJSClassRecord*> m_RetiredClasses;
    std::unique_ptr<CJSWatchdog> m_pWatchdog;
    std::unique_ptr<CJSJobQueue> m_pJobQueue;
};

} // namespace Lumen3D
