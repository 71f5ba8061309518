// Context: the one process-wide object the engine's services hang from (the
// log, the virtual file system, the user-agent text). It is published through
// LGlobal so any code can log without being handed it. Logging is safe from any
// thread: a line goes to the console and the file under one lock.
#pragma once

#include "Engine/Core/FileLog.h"
#include "Engine/Core/Lockable.h"
#include "Engine/Core/LogType.h"

#include <cstdarg>
#include <memory>
#include <string>

namespace Lumen3D
{

class CFileSystem;

constexpr int ENGINE_VERSION_MAJOR = 1;
constexpr int ENGINE_VERSION_MINOR = 2;
constexpr int ENGINE_VERSION_PATCH = 0;

class Context
{
public:
    explicit Context(const char* szTimestampFormat = "%d/%m/%Y - %X");
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Information-level message (bright green).
    void Log(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    /// Warning-level message (bright yellow).
    void LogWarn(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    /// Error-level message (bright red).
    void LogError(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    /// Critical message (white on red).
    void LogCritical(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    /// A message at any level.
    void LogMessage(eLogType eType, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    /// Writes an already formatted message to the file log and the console.
    void LogText(eLogType eType, const char* szText);

    /// Appends a token to the user-agent text, separated by one blank.
    void AddUserAgent(const char* szToken);
    const std::string& GetUserAgent() const { return m_strUserAgent; }

    CFileLog& GetFileLog() { return m_FileLog; }

    /// Takes ownership of the virtual file system.
    void SetFileSystem(std::unique_ptr<CFileSystem> pFileSystem);
    /// The virtual file system (null before start-up creates it).
    CFileSystem* GetFileSystem() const { return m_pFileSystem.get(); }

private:
    void VLogMessage(eLogType eType, const char* szFormat, va_list args);

    // Members are destroyed bottom-up: the file system first, then the file log
    // (which keeps its own reference to the log stream) with its closing banner.
    std::string m_strUserAgent;
    // Held while one line goes to the file and the console, so both see lines in the same order.
    CLockable m_LogLock;
    CFileLog m_FileLog;
    std::unique_ptr<CFileSystem> m_pFileSystem;
};

/// Where the process-wide context is published.
struct LGlobalRecord
{
    Context* m_pContext = nullptr;
};
extern LGlobalRecord LGlobal;

/// The published context (null before the entry point creates it).
inline Context* GetContext()
{
    return LGlobal.m_pContext;
}

} // namespace Lumen3D
