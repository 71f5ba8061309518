/*
 * CWakeEvent: lets one thread rest until a socket has datagrams or another
 * thread has work for it, whichever comes first, instead of sleeping blindly
 * (an eventfd polled beside the socket). Without an eventfd the rest is the
 * whole time-out, as a sleep would be.
 */
#pragma once

namespace Lumen3D
{

class CWakeEvent
{
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    /// Ends the current or the next Wait early. Any thread.
    void Wake();
    /// Rests until iSocket is readable, Wake is called or iTimeoutMs pass; a pending wake is used up.
    void Wait(int iSocket, int iTimeoutMs);

private:
    int m_iEventFd;
};

} // namespace Lumen3D
