// The interrupt callback and the thread that triggers it. A stopped script
// ends without an exception, which no try/catch in it can catch; the deadline
// stays expired until the outermost call returns, so a script that catches the
// failure of a nested call is stopped again at the next interrupt.
#include "JSWatchdog.h"

#include "Engine/Core/Context.h"
#include "Engine/Script/ScriptWatchdog.h"

namespace Lumen3D
{

namespace
{

bool InterruptCallback(JSContext* cx)
{
    if (!CScriptWatchdog::HasExpired())
        return true;
    if (Context* pContext = GetContext())
    {
        pContext->LogError("script stopped after running for more than %d ms",
                           static_cast<int>(CScriptWatchdog::GetLimit()));
        JS::AutoFilename File;
        unsigned uiLine = 0;
        unsigned uiColumn = 0;
        if (JS::DescribeScriptedCaller(cx, &File, &uiLine, &uiColumn) && File.get())
            pContext->LogError("File: %s Line: %u Column: %u", File.get(), uiLine, uiColumn);
    }
    return false;
}

} // namespace

CJSWatchdog::CJSWatchdog(JSContext* cx) : m_cx(cx)
{
    JS_AddInterruptCallback(cx, InterruptCallback);
    m_Thread = std::thread([this] { Run(); });
}

CJSWatchdog::~CJSWatchdog()
{
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_bStop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
}

void CJSWatchdog::Run()
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    while (!m_Wake.wait_for(Lock, std::chrono::milliseconds(INTERVAL_MS), [this] { return m_bStop; }))
    {
        // Cheap when nothing is due: the callback only reads the deadline.
        if (m_bRunning.load(std::memory_order_relaxed))
            JS_RequestInterruptCallback(m_cx);
    }
}

} // namespace Lumen3D
