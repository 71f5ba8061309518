// Named joinable threads.
#include "Engine/Core/Thread.h"

namespace Lumen3D
{

Thread::~Thread()
{
    // A thread that was started but never joined is detached, so the system frees it when it ends.
    if (m_bStarted && !m_bJoined)
        pthread_detach(m_Handle);
}

bool Thread::Start()
{
    // A thread starts at most once; this also refuses a second Start after Join.
    if (m_bStarted)
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    // m_bStarted is set only after creation succeeds, so Join refuses a thread that never ran.
    int iResult = pthread_create(&m_Handle, &attr, &Thread::ThreadMain, this);
    pthread_attr_destroy(&attr);
    if (iResult != 0)
        return false;
    // Linux limits thread names to 15 characters.
    pthread_setname_np(m_Handle, m_strName.substr(0, 15).c_str());
    m_bStarted = true;
    return true;
}

bool Thread::Join()
{
    if (!m_bStarted || m_bJoined)
        return false;
    // m_bJoined becomes true only on a successful join. After a failed join, Join can be tried
    // again and the destructor still detaches.
    m_bJoined = pthread_join(m_Handle, nullptr) == 0;
    return m_bJoined;
}

void* Thread::ThreadMain(void* pThis)
{
    Thread* pThread = static_cast<Thread*>(pThis);
    // m_Running is set while Main runs and reset once it returns.
    pThread->m_Running.Signal();
    pThread->Main();
    pThread->m_Running.Reset();
    return nullptr;
}

} // namespace Lumen3D
