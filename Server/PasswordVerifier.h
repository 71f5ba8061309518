/*
 * CPasswordVerifier: checks join passwords against the stored bcrypt record on
 * a worker thread. A bcrypt check costs tens of milliseconds by design and any
 * connect request may ask for one, so checking on the main thread would let a
 * flood of connect requests stall every frame. Checks wait in a bounded queue;
 * their answers come back through a pumped queue that the main thread empties
 * once per frame, so admission always finishes on the main thread.
 */
#pragma once

#include "Engine/Core/PumpedEventLoop.h"
#include "Engine/Hashes/BCrypt.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace Lumen3D
{

class CThreadCB;

class CPasswordVerifier
{
public:
    /// Checks that may wait at once; a flood beyond this is refused instead of queued.
    static constexpr size_t DEFAULT_QUEUE_LIMIT = 32;

    struct tResult
    {
        uint64_t m_uiTicket;
        bool m_bVerified;
    };
    using tHandler = void (*)(const tResult& Result, void* pUser);

    explicit CPasswordVerifier(size_t uiQueueLimit = DEFAULT_QUEUE_LIMIT);
    /// Stops the worker; checks still queued are dropped unanswered.
    ~CPasswordVerifier();
    CPasswordVerifier(const CPasswordVerifier&) = delete;
    CPasswordVerifier& operator=(const CPasswordVerifier&) = delete;

    /// Starts the worker thread with a copy of the stored record; false when it cannot start.
    bool Start(const CPasswordRecord& Record);
    /// Replaces the record checks are made against; a check already running finishes with the old one.
    void SetRecord(const CPasswordRecord& Record);
    /// Queues a check under a caller's ticket; false when the queue is full or the worker is not running.
    bool Submit(uint64_t uiTicket, std::string strCandidate);
    /// Hands every answer that arrived to the handler, on the calling thread, in the order they finished.
    void DeliverResults(tHandler pfnHandler, void* pUser);
    /// Checks queued or running.
    size_t GetPendingCount();

private:
    struct tRequest
    {
        uint64_t m_uiTicket;
        std::string m_strCandidate;
    };

    int WorkerMain();

    size_t m_uiQueueLimit;
    CPasswordRecord m_Record; // guarded by m_Mutex once the worker runs
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<tRequest> m_Queue;
    size_t m_uiRunning = 0;
    bool m_bStop = false;
    CPumpedEventLoop m_Results;
    std::unique_ptr<CThreadCB> m_pThread;
};

} // namespace Lumen3D
