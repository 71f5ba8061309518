/*
 * Runs one script in a forked child with a time and memory cap and reports
 * how it ended, so a crash or a sanitizer report in the compiler or VM is
 * caught and attributed to the script that caused it instead of taking the
 * whole test binary down.
 */
#pragma once

#include "Squirrel/fuzz/FuzzVm.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sqtest
{

// Crashed must stay last, because Tally sizes its counters from it.
enum class Result
{
    Ran,
    CompileError,
    RuntimeError,
    TimedOut,
    CompileHung,
    MemoryCapped,
    Crashed,
};

inline const char* name(Result r)
{
    switch (r)
    {
    case Result::Ran:
        return "ran";
    case Result::CompileError:
        return "compile error";
    case Result::RuntimeError:
        return "runtime error";
    case Result::TimedOut:
        return "timed out";
    case Result::CompileHung:
        return "compile hung";
    case Result::MemoryCapped:
        return "memory cap";
    case Result::Crashed:
        return "CRASHED";
    }
    return "?";
}

// Lets assertions show outcomes by name.
inline void PrintTo(Result r, std::ostream* os)
{
    *os << name(r);
}

// Child exit codes that differ from 0 and from 3, which signalCompileDone uses, so the parent can
// tell the outcomes apart. Any other code maps to Crashed.
inline constexpr int kExitCompileError = 10;
inline constexpr int kExitRuntimeError = 11;
inline constexpr int kExitMemoryCap = 12;
// 768 << 20 bytes is 768 MiB of resident memory.
inline constexpr long kMemoryCapBytes = 768L << 20;

// The child's write end of the pipe. It stays -1 in the parent, which never calls
// signalCompileDone.
inline int g_compileDoneFd = -1;

inline void signalCompileDone()
{
    char c = 'c';
    // If the byte cannot be written, the child exits with 3, and the parent reports that as
    // Crashed.
    if (write(g_compileDoneFd, &c, 1) < 0)
        _exit(3);
}

inline long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The second field of statm is the resident page count, scaled by the page size. If the file
    // cannot be read, the result stays 0 and the cap never triggers.
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

[[noreturn]] inline void childMain(const std::string& script, int timeoutMs)
{
    // Stop runaway scripts: SIGALRM's default action ends the process.
    itimerval timer{};
    timer.it_value.tv_sec = timeoutMs / 1000;
    // Splits the timeout into seconds and microseconds: 2000 ms gives 2 s and 0 µs, and 1500 ms
    // gives 1 s and 500000 µs. it_interval stays zero, so the timer fires only once.
    timer.it_value.tv_usec = (timeoutMs % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    std::thread(
        []
        {
            for (;;)
            {
                // A detached thread polls every 10 ms, and _exit ends the whole process at once
                // without running destructors.
                if (residentBytes() > kMemoryCapBytes)
                    _exit(kExitMemoryCap);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
        .detach();
    switch (sqfuzz::runScript(script.data(), script.size(), signalCompileDone))
    {
    case sqfuzz::Outcome::Ran:
        _exit(0);
    case sqfuzz::Outcome::CompileError:
        _exit(kExitCompileError);
    case sqfuzz::Outcome::RuntimeError:
        _exit(kExitRuntimeError);
    }
    _exit(0);
}

inline Result runIsolated(const std::string& script, int timeoutMs = 2000)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Result::Crashed;
    // Flushes stdio before the fork, so output buffered in the parent is not written a second time
    // by the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        g_compileDoneFd = fds[1];
        childMain(script, timeoutMs);
    }
    // Closing the parent's copy of the write end lets read return end-of-file instead of blocking
    // when the child never signalled. A byte that was written stays in the pipe after the child
    // exits, so reading after waitpid still sees it.
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char c = 0;
    const bool compileDone = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    if (WIFSIGNALED(status))
    {
        // A signal other than SIGALRM, such as SIGSEGV or SIGABRT, counts as a crash. SIGALRM
        // after the compile byte means the script ran too long; SIGALRM before it means the
        // compiler never finished.
        if (WTERMSIG(status) != SIGALRM)
            return Result::Crashed;
        return compileDone ? Result::TimedOut : Result::CompileHung;
    }
    switch (WEXITSTATUS(status))
    {
    case 0:
        return Result::Ran;
    case kExitCompileError:
        return Result::CompileError;
    case kExitRuntimeError:
        return Result::RuntimeError;
    case kExitMemoryCap:
        return Result::MemoryCapped;
    default:
        return Result::Crashed;
    }
}

// Run-time errors, timeouts and memory caps are expected from mutated input and do not fail a
// test.
inline bool harmful(Result r)
{
    return r == Result::Crashed || r == Result::CompileHung;
}

} // namespace sqtest
