// CLockable: a recursive mutex, so a thread holding a lock may re-enter code that takes it.
#pragma once

#include <mutex>

namespace Lumen3D
{

class CLockable
{
public:
    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }

    // BasicLockable, so std::lock_guard / std::unique_lock work on it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_Mutex;
};

/// Holds a CLockable for a scope.
using CLockGuard = std::lock_guard<CLockable>;

} // namespace Lumen3D
