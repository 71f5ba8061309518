/*
 * Creating real files: resources and scripts write logs and data into
 * directories that may not exist yet, so the whole chain is made on demand.
 */
#include "Engine/Files/FileMgr.h"

#include "Engine/Core/Error.h"
#include "Engine/Streams/StandardStream.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace Lumen3D
{

bool CFileMgr::MakeParentDirectories(const char* szRealPath)
{
    if (szRealPath == nullptr || szRealPath[0] == '\0')
        return SetError("No path given");
    const std::string strPath(szRealPath);
    // Position 0 is skipped: a leading "/" is the root, never something to make.
    for (size_t i = 1; i < strPath.size(); ++i)
    {
        if (strPath[i] != '/' || strPath[i - 1] == '/')
            continue;
        const std::string strDirectory = strPath.substr(0, i);
        if (mkdir(strDirectory.c_str(), 0755) == 0)
            continue;
        // Some file systems report EACCES or EROFS for directories that already exist.
        const int iError = errno;
        struct stat Info;
        if (stat(strDirectory.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
            continue;
        return SetError("Cannot create directory %s: %s", strDirectory.c_str(), strerror(iError));
    }
    return true;
}

Strong<Stream> CFileMgr::Create(const char* szRealPath)
{
    if (!MakeParentDirectories(szRealPath))
        return nullptr;
    CStandardStream* pStream = CStandardStream::Open(szRealPath, "wb+");
    if (pStream == nullptr)
    {
        SetError("Cannot create %s: %s", szRealPath, strerror(errno));
        return nullptr;
    }
    return Strong<Stream>::Adopt(pStream);
}

} // namespace Lumen3D
