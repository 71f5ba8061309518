// Promise jobs run at the end of the outermost script call rather than while
// the engine queues them: a job that resumed an async function in the middle
// of its own suspension would re-enter it.
#include "JSJobQueue.h"

#include "JSCallScope.h"
#include "JSErrors.h"
#include "JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"

#include <algorithm>

namespace Lumen3D
{

JSObject* CJSJobQueue::getIncumbentGlobal(JSContext* cx)
{
    CJSScriptEnvironment* pEnvironment = m_pBinding->GetCurrentEnvironment();
    JSObject* pGlobal = pEnvironment ? pEnvironment->GetGlobal() : nullptr;
    return pGlobal ? pGlobal : JS::CurrentGlobalOrNull(cx);
}

bool CJSJobQueue::enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject Job, JS::HandleObject,
                                    JS::HandleObject)
{
    SJob Entry{std::make_unique<CJSRoot>(m_pBinding), m_pBinding->GetCurrentEnvironment()};
    if (!Entry.m_pFunction->Set(Job))
        return false;
    m_Jobs.push_back(std::move(Entry));
    return true;
}

void CJSJobQueue::runJobs(JSContext* cx)
{
    // Jobs queue further jobs; they run in this same loop, not in a nested one.
    if (m_bRunning)
        return;
    m_bRunning = true;
    while (!m_Jobs.empty())
    {
        SJob Job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        if (!Job.m_pFunction->IsSet())
            continue;
        CJSCallScope Scope(m_pBinding, Job.m_pEnvironment.Get());
        JS::RootedValue Function(cx, JS::ObjectValue(*Job.m_pFunction->Get()));
        JS::RootedValue Result(cx);
        if (!JS::Call(cx, JS::UndefinedHandleValue, Function, JS::HandleValueArray::empty(), &Result))
            ReportPendingException(cx);
    }
    ReportRejections(cx);
    m_bRunning = false;
}

void CJSJobQueue::ReportRejections(JSContext* cx)
{
    std::vector<std::unique_ptr<CJSRoot>> Rejections = std::move(m_Rejections);
    m_Rejections.clear();
    for (const auto& pPromise : Rejections)
    {
        if (!pPromise->IsSet())
            continue;
        JS::RootedObject Promise(cx, pPromise->Get());
        JSAutoRealm Realm(cx, Promise);
        JS::RootedValue Reason(cx, JS::GetPromiseResult(Promise));
        ReportException(cx, Reason);
    }
}

void CJSJobQueue::TrackRejection(JSContext*, bool, JS::HandleObject Promise, JS::PromiseRejectionHandlingState eState,
                                 void* pData)
{
    auto* pQueue = static_cast<CJSJobQueue*>(pData);
    if (eState == JS::PromiseRejectionHandlingState::Unhandled)
    {
        auto pRoot = std::make_unique<CJSRoot>(pQueue->m_pBinding);
        if (pRoot->Set(Promise))
            pQueue->m_Rejections.push_back(std::move(pRoot));
        return;
    }
    // Handled after all: it is not reported.
    std::erase_if(pQueue->m_Rejections, [&](const std::unique_ptr<CJSRoot>& pRoot) { return pRoot->Get() == Promise; });
}

void CJSJobQueue::Clear()
{
    m_Jobs.clear();
    m_Rejections.clear();
}

js::UniquePtr<JS::JobQueue::SavedJobQueue> CJSJobQueue::saveJobQueue(JSContext*)
{
    return js::MakeUnique<CNoSavedJobs>();
}

} // namespace Lumen3D
