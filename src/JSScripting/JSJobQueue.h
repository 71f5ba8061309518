// CJSJobQueue: promise jobs and unhandled rejections. Jobs run when the
// outermost script call returns, in the environment that queued them, as the
// language expects; a rejection nobody has handled by then is logged.
#pragma once

#include "Engine/Objects/Strong.h"
#include "JSEngine.h"
#include "JSRoot.h"

#include <deque>
#include <memory>
#include <vector>

namespace Lumen3D
{

class CJSScripting;
class CJSScriptEnvironment;

class CJSJobQueue final : public JS::JobQueue
{
public:
    explicit CJSJobQueue(CJSScripting* pBinding) : m_pBinding(pBinding) {}

    JSObject* getIncumbentGlobal(JSContext* cx) override;
    bool enqueuePromiseJob(JSContext* cx, JS::HandleObject Promise, JS::HandleObject Job,
                           JS::HandleObject AllocationSite, JS::HandleObject IncumbentGlobal) override;
    void runJobs(JSContext* cx) override;
    bool empty() const override { return m_Jobs.empty(); }

    /// The engine's rejection tracker (data: the queue).
    static void TrackRejection(JSContext* cx, bool bMutedErrors, JS::HandleObject Promise,
                               JS::PromiseRejectionHandlingState eState, void* pData);
    /// Forgets every job and rejection (the engine is shutting down).
    void Clear();

private:
    class CNoSavedJobs final : public SavedJobQueue
    {
    };

    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override;
    void ReportRejections(JSContext* cx);

    struct SJob
    {
        std::unique_ptr<CJSRoot> m_pFunction;
        Strong<CJSScriptEnvironment> m_pEnvironment;
    };

    CJSScripting* m_pBinding;
    std::deque<SJob> m_Jobs;
    std::vector<std::unique_ptr<CJSRoot>> m_Rejections;
    bool m_bRunning = false;
};

} // namespace Lumen3D
