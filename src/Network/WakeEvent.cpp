// The network thread's rest between service passes.
#include "Network/WakeEvent.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Lumen3D
{

CWakeEvent::CWakeEvent() : m_iEventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_iEventFd >= 0)
        close(m_iEventFd);
}

void CWakeEvent::Wake()
{
    if (m_iEventFd < 0)
        return;
    const uint64_t uiOne = 1;
    // A full counter already means "wake"; nothing else can go wrong with a nonblocking eventfd.
    [[maybe_unused]] const ssize_t iWritten = write(m_iEventFd, &uiOne, sizeof(uiOne));
}

void CWakeEvent::Wait(int iSocket, int iTimeoutMs)
{
    pollfd Fds[2] = {{iSocket, POLLIN, 0}, {m_iEventFd, POLLIN, 0}}; // a negative descriptor is skipped
    if (poll(Fds, 2, iTimeoutMs) > 0 && (Fds[1].revents & POLLIN) != 0)
    {
        uint64_t uiCount;
        [[maybe_unused]] const ssize_t iRead = read(m_iEventFd, &uiCount, sizeof(uiCount));
    }
}

} // namespace Lumen3D
