/*
 * A real directory as a file manager: virtual paths become real paths below
 * the directory and go straight to the standard file functions.
 */
#include "Engine/Files/MountedPath.h"

#include "Engine/Streams/StandardStream.h"

#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace Lumen3D
{

std::string CMountedPath::GetRealPath(const char* szPath) const
{
    if (szPath == nullptr)
        szPath = "";
    if (m_strDirectory.empty())
        return szPath;
    std::string strPath = m_strDirectory;
    const char cLast = strPath.back();
    if (cLast != '/' && cLast != '\\')
        strPath += '/';
    strPath += (szPath[0] == '/') ? szPath + 1 : szPath;
    return strPath;
}

Strong<Stream> CMountedPath::Open(const char* szPath, bool bWrite)
{
    const std::string strPath = GetRealPath(szPath);
    FILE* pFile = fopen(strPath.c_str(), bWrite ? "r+b" : "rb");
    if (pFile == nullptr)
        return nullptr;
    // fopen accepts a directory for reading; it must not hide a file of that name in a later mount.
    struct stat Info;
    if (fstat(fileno(pFile), &Info) != 0 || !S_ISREG(Info.st_mode))
    {
        fclose(pFile);
        return nullptr;
    }
    return Strong<Stream>::Adopt(new CStandardStream(pFile));
}

Strong<Stream> CMountedPath::Create(const char* szPath)
{
    return CFileMgr::Create(GetRealPath(szPath).c_str());
}

bool CMountedPath::Exists(const char* szPath, bool bFile, bool bDirectory)
{
    struct stat Info;
    if (stat(GetRealPath(szPath).c_str(), &Info) != 0)
        return false;
    return (bDirectory && S_ISDIR(Info.st_mode)) || (bFile && S_ISREG(Info.st_mode));
}

bool CMountedPath::Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData)
{
    if (pCallback == nullptr)
        return true;
    const std::string strDirectory = GetRealPath(szPath);
    std::unique_ptr<DIR, int (*)(DIR*)> pDirectory(opendir(strDirectory.empty() ? "." : strDirectory.c_str()),
                                                   closedir);
    if (!pDirectory)
        return true; // a directory this mount lacks has nothing to report

    std::string strPrefix = strDirectory;
    if (!strPrefix.empty() && strPrefix.back() != '/')
        strPrefix += '/';
    while (const dirent* pEntry = readdir(pDirectory.get()))
    {
        const char* szName = pEntry->d_name;
        if (szName[0] == '.' && (szName[1] == '\0' || (szName[1] == '.' && szName[2] == '\0')))
            continue;
        struct stat Info;
        if (stat((strPrefix + szName).c_str(), &Info) != 0)
            continue;
        const CFileMgr::tDirectoryEntry Entry = {strDirectory.c_str(), szName, S_ISREG(Info.st_mode),
                                                 S_ISDIR(Info.st_mode)};
        if (!pCallback(Entry, pUserData))
            return false;
    }
    return true;
}

} // namespace Lumen3D
