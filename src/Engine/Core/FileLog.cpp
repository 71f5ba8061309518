// The log file: "<stamp> TAG text\r\n" lines in UTF-8, appended across restarts,
// framed by opening and closing banners.
#include "Engine/Core/FileLog.h"

#include "Engine/Core/Context.h"
#include "Engine/Files/FileMgr.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Streams/StandardStream.h"
#include "Engine/Streams/TextWriter.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/utsname.h>

namespace Lumen3D
{

namespace
{
constexpr const char* DASHES = "------------------------------------------------------------";
}

CFileLog::CFileLog(Context* pContext) : m_pContext(pContext)
{
    SetTimestampFormat("%d/%m/%Y - %X");
}

CFileLog::~CFileLog()
{
    Detach();
}

void CFileLog::SetTimestampFormat(const char* szFormat)
{
    CLockGuard lock(m_Lock);
    snprintf(m_szTimestampFormat, sizeof(m_szTimestampFormat), "%s", szFormat ? szFormat : "");
}

bool CFileLog::Attach(const char* szDirectory, const char* szTimestampFormat)
{
    // Built whole: a fixed buffer would cut a long directory and log into the wrong file.
    std::string strPath = std::string(szDirectory ? szDirectory : "") + "/ServerLog.log";
    // A relative folder is found as every program file is, the executable's folder first; an absolute one
    // is a real folder as it stands (the file system would read it as a path below its mounts). Either way
    // an existing log is appended to, and a new one is made together with its missing folders.
    CFileSystem* pFiles = m_pContext ? m_pContext->GetFileSystem() : nullptr;
    Strong<Stream> pStream;
    if (strPath[0] != '/' && pFiles)
    {
        pStream = pFiles->Open(strPath.c_str(), true);
        if (!pStream)
            pStream = pFiles->Create(strPath.c_str());
    }
    else
    {
        pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "r+b"));
        if (!pStream)
            pStream = CFileMgr::Create(strPath.c_str());
    }
    if (!pStream)
        return false;
    pStream->Seek(0, SEEK_ORIGIN_END);
    AttachStream(pStream.Get(), szTimestampFormat);
    return true;
}

bool CFileLog::IsOpen()
{
    CLockGuard lock(m_Lock);
    return static_cast<bool>(m_pStream);
}

void CFileLog::AttachStream(Stream* pStream, const char* szTimestampFormat)
{
    CLockGuard lock(m_Lock);
    Detach();
    SetTimestampFormat(szTimestampFormat);
    m_pStream = pStream;
    WriteOpeningBanner();
}

void CFileLog::Detach()
{
    CLockGuard lock(m_Lock);
    if (!m_pStream)
        return;
    WriteClosingBanner();
    m_pStream = nullptr;
}

void CFileLog::WriteOpeningBanner()
{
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
    CLockGuard lock(m_Lock);
    if (!m_pStream)
        return;
    // The line is assembled first and written in one piece.
    std::string strLine;
    if (m_szTimestampFormat[0] != '\0')
    {
        char szStamp[512];
        time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        size_t uiLength = strftime(szStamp, sizeof(szStamp), m_szTimestampFormat, &local);
        strLine.append("<").append(szStamp, uiLength).append("> ");
    }
    if (eType > LOGTYPE_PLAIN)
        strLine += GetLogTypeTag(eType);
    strLine += szText;
    strLine += "\r\n";
    CTextWriter writer(m_pStream.Get());
    writer.Write(strLine.data(), strLine.size());
    if (auto* pFile = dynamic_cast<CStandardStream*>(m_pStream.Get()))
        pFile->Flush();
}

void CFileLog::Print(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    WriteToLog(LOGTYPE_PLAIN, szBuffer);
}

} // namespace Lumen3D
