// The log file: "<stamp> TAG text\r\n" lines in UTF-8, appended across restarts,
// framed by opening and closing banners.
#include "Engine/FileLog.h"

#include "Engine/Context.h"
#include "Engine/StandardStream.h"
#include "Engine/TextWriter.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <ctime>
#include <sys/utsname.h>

namespace Lumen3D
{

namespace
{
// Sixty characters, the width of the banner titles.
constexpr const char* DASHES = "------------------------------------------------------------";
}

CFileLog::CFileLog(Context* pContext) : m_pContext(pContext)
{
    // Day, month and year, then the locale's time.
    SetTimestampFormat("%d/%m/%Y - %X");
}

CFileLog::~CFileLog()
{
    Detach();
}

void CFileLog::SetTimestampFormat(const char* szFormat)
{
    // Truncates to the buffer and always terminates it. A null format becomes empty, which turns
    // off timestamps in WriteToLog.
    snprintf(m_szTimestampFormat, sizeof(m_szTimestampFormat), "%s", szFormat ? szFormat : "");
}

bool CFileLog::Attach(const char* szDirectory, const char* szTimestampFormat)
{
    // Built whole: a fixed buffer would cut a long directory and log into the wrong file.
    std::string strPath = std::string(szDirectory) + "/ServerLog.log";
    // Opening with r+b keeps an existing log. w+b is only the fallback that creates a missing
    // file, and the seek below makes new lines append.
    Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "r+b"));
    if (!pStream)
        pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "w+b"));
    if (!pStream)
        return false;
    pStream->Seek(0, SEEK_ORIGIN_END);
    AttachStream(pStream.Get(), szTimestampFormat);
    return true;
}

void CFileLog::AttachStream(Stream* pStream, const char* szTimestampFormat)
{
    // Closes the previous stream with its banner before switching streams.
    Detach();
    SetTimestampFormat(szTimestampFormat);
    m_pStream = pStream;
    WriteOpeningBanner();
}

void CFileLog::Detach()
{
    if (!m_pStream)
        return;
    // Must run before m_pStream is cleared, because WriteToLog drops output when there is no
    // stream.
    WriteClosingBanner();
    m_pStream = nullptr;
}

void CFileLog::WriteOpeningBanner()
{
    // Zero-initialised, so if uname fails the fields print as empty strings.
    utsname name{};
    uname(&name);
    Print("%s", DASHES);
    Print("--------------------- Logging Started ----------------------");
    Print("%s", DASHES);
    Print("Lumen %d.%d.%d", ENGINE_VERSION_MAJOR, ENGINE_VERSION_MINOR, ENGINE_VERSION_PATCH);
    Print("Platform: %s", "Linux");
    Print("%s %s", name.sysname, name.machine);
    Print("%s", DASHES);
}

void CFileLog::WriteClosingBanner()
{
    Print("%s", DASHES);
    Print("---------------------- Logging Ended -----------------------");
    Print("%s", DASHES);
}

void CFileLog::WriteToLog(eLogType eType, const char* szText)
{
    Strong<Stream> pStream = m_pStream; // kept alive for the whole line
    if (!pStream)
        return;
    CTextWriter writer(pStream.Get());
    if (m_szTimestampFormat[0] != '\0')
    {
        char szStamp[512];
        time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        // strftime returns 0 when the result does not fit, so the terminator keeps szStamp a valid
        // string in either case.
        size_t uiLength = strftime(szStamp, sizeof(szStamp), m_szTimestampFormat, &local);
        szStamp[uiLength] = '\0';
        writer.Print("<%s> ", szStamp);
    }
    // Plain lines, such as the banners, carry no tag.
    if (eType > LOGTYPE_PLAIN)
        writer.Write(GetLogTypeTag(eType));
    writer.Write(szText, strlen(szText));
    writer.Write("\r\n", 2);
    // Only standard files are flushed, after each line.
    if (auto* pFile = dynamic_cast<CStandardStream*>(pStream.Get()))
        pFile->Flush();
}

void CFileLog::Print(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    // Messages longer than 4095 characters are cut off.
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    WriteToLog(LOGTYPE_PLAIN, szBuffer);
}

} // namespace Lumen3D
