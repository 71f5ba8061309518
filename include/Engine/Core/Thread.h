// Thread: a named operating-system thread. Destroying a started Thread detaches
// it; owners that must wait for the body signal their own stop event and Join.
#pragma once

#include "Engine/Core/Signalable.h"

#include <pthread.h>
#include <string>

namespace Lumen3D
{

class Thread
{
public:
    explicit Thread(const char* szName) : m_strName(szName ? szName : "") {}
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts the body on a new thread; false when already started or creation failed.
    bool Start();
    /// Waits for the body to finish; false when not started or already joined.
    bool Join();
    bool IsStarted() const { return m_bStarted; }
    /// True while the body runs.
    bool IsRunning() { return m_Running.Test(); }
    const std::string& GetName() const { return m_strName; }

protected:
    /// The thread body.
    virtual int Main() = 0;

private:
    static void* ThreadMain(void* pThis);

    std::string m_strName;
    bool m_bStarted = false;
    bool m_bJoined = false;
    pthread_t m_Handle{};
    Signalable m_Running;
};

/// A thread whose body is a callback (thread, user pointer) -> int.
class CThreadCB : public Thread
{
public:
    using tCallback = int (*)(CThreadCB* pThread, void* pUser);

    CThreadCB(const char* szName, tCallback pfnCallback, void* pUser)
        : Thread(szName), m_pfnCallback(pfnCallback), m_pUser(pUser)
    {
    }

protected:
    int Main() override { return m_pfnCallback ? m_pfnCallback(this, m_pUser) : 0; }

private:
    tCallback m_pfnCallback;
    void* m_pUser;
};

} // namespace Lumen3D
