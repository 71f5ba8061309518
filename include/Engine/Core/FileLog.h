// CFileLog: the log file "ServerLog.log", framed by opening and closing banners.
// Any thread may write to it: each line is built whole and written under the
// log's lock, so lines from the network or HTTP thread never interleave.
#pragma once

#include "Engine/Core/Lockable.h"
#include "Engine/Core/LogType.h"
#include "Engine/Objects/Strong.h"

namespace Lumen3D
{

class Context;
class Stream;

class CFileLog
{
public:
    explicit CFileLog(Context* pContext);
    ~CFileLog();
    CFileLog(const CFileLog&) = delete;
    CFileLog& operator=(const CFileLog&) = delete;

    /// Opens or creates "<directory>/ServerLog.log" (missing folders too; a relative directory through the
    /// context's file system), appends, and writes the opening banner.
    bool Attach(const char* szDirectory, const char* szTimestampFormat);
    /// Attaches an already open stream positioned where lines should go.
    void AttachStream(Stream* pStream, const char* szTimestampFormat);
    /// Writes the closing banner and lets the file go.
    void Detach();
    bool IsOpen();

    /// Writes one line ("<stamp> TAG text\r\n") when a file is open.
    void WriteToLog(eLogType eType, const char* szText);
    /// Formats (cut to 4095 characters) and writes a plain line.
    void Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    void SetTimestampFormat(const char* szFormat);

private:
    void WriteOpeningBanner();
    void WriteClosingBanner();

    Context* m_pContext;
    // Guards the stream and the time-stamp format.
    CLockable m_Lock;
    char m_szTimestampFormat[64];
    Strong<Stream> m_pStream;
};

} // namespace Lumen3D
