// Join-password checks on a worker thread.
#include "Server/PasswordVerifier.h"

#include "Engine/Core/Thread.h"

#include <cstring>

namespace Lumen3D
{

namespace
{
// Deleter handed to m_Results; it frees results still held there, such as those dropped by Clear
// in the destructor.
void FreeResult(void* pItem)
{
    delete static_cast<CPasswordVerifier::tResult*>(pItem);
}

// Candidates are secrets: wipe them before their memory is reused.
void Wipe(std::string& str)
{
    // Wipes the whole capacity, not just the current size, so bytes left from longer earlier
    // contents are cleared too.
    explicit_bzero(str.data(), str.capacity());
    str.clear();
}
} // namespace

CPasswordVerifier::CPasswordVerifier(size_t uiQueueLimit) : m_uiQueueLimit(uiQueueLimit), m_Results(FreeResult) {}

CPasswordVerifier::~CPasswordVerifier()
{
    {
        // Queued candidates are wiped and dropped unanswered; a check already running finishes and
        // posts its result.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
        for (tRequest& Request : m_Queue)
            Wipe(Request.m_strCandidate);
        m_Queue.clear();
    }
    // The worker wakes, sees m_bStop and returns; Join waits for it.
    m_Wake.notify_all();
    if (m_pThread)
        m_pThread->Join();
    // Cleared only after Join, when no further Post can arrive.
    m_Results.Clear();
}

bool CPasswordVerifier::Start(const CPasswordRecord& Record)
{
    // A second Start is refused while a worker exists.
    if (m_pThread)
        return false;
    SetRecord(Record);
    m_pThread = std::make_unique<CThreadCB>(
        "PasswordCheck", [](CThreadCB*, void* pUser) { return static_cast<CPasswordVerifier*>(pUser)->WorkerMain(); },
        this);
    if (!m_pThread->Start())
    {
        m_pThread.reset();
        return false;
    }
    return true;
}

void CPasswordVerifier::SetRecord(const CPasswordRecord& Record)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Record = Record;
}

bool CPasswordVerifier::Submit(uint64_t uiTicket, std::string strCandidate)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The limit counts running checks too: with limit 32, 31 queued and 1 running, the next
        // submit is refused.
        if (!m_pThread || m_bStop || m_Queue.size() + m_uiRunning >= m_uiQueueLimit)
        {
            Wipe(strCandidate);
            return false;
        }
        m_Queue.push_back({uiTicket, std::move(strCandidate)});
        Wipe(strCandidate); // a short text leaves its bytes behind in the moved-from string
    }
    m_Wake.notify_one();
    return true;
}

void CPasswordVerifier::DeliverResults(tHandler pfnHandler, void* pUser)
{
    struct tContext
    {
        tHandler m_pfnHandler;
        void* m_pUser;
    } Context{pfnHandler, pUser};
    // Pump calls the lambda on the calling thread for each waiting result; Context lives on this
    // stack frame for the whole pump.
    m_Results.Pump(
        [](void* pItem, void* pContext)
        {
            auto* p = static_cast<tContext*>(pContext);
            p->m_pfnHandler(*static_cast<tResult*>(pItem), p->m_pUser);
        },
        &Context);
}

size_t CPasswordVerifier::GetPendingCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Queue.size() + m_uiRunning;
}

int CPasswordVerifier::WorkerMain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        // The predicate also covers spurious wakeups and requests queued before the worker began
        // waiting.
        m_Wake.wait(lock, [this] { return m_bStop || !m_Queue.empty(); });
        if (m_bStop)
            return 0;
        tRequest Request = std::move(m_Queue.front());
        Wipe(m_Queue.front().m_strCandidate);
        m_Queue.pop_front();
        // Counted under the lock so that GetPendingCount and the Submit limit include this check
        // while the lock is released.
        ++m_uiRunning;
        // A copy: the record may be replaced while this check runs.
        const CPasswordRecord Record = m_Record;
        // Released for the check so that Submit, SetRecord and GetPendingCount never wait for a
        // bcrypt check.
        lock.unlock();

        bool bVerified = Record.Verify(Request.m_strCandidate.c_str());
        Wipe(Request.m_strCandidate);
        // The heap result passes to m_Results; one never delivered is freed by FreeResult.
        m_Results.Post(new tResult{Request.m_uiTicket, bVerified});

        lock.lock();
        --m_uiRunning;
    }
}

} // namespace Lumen3D
