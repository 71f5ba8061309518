/*
 * A real directory as a file manager: virtual paths become real paths below
 * the directory (never above it) and go straight to the standard file functions.
 */
#include "Engine/Files/MountedPath.h"

#include "Engine/Core/Error.h"
#include "Engine/Files/VirtualPath.h"
#include "Engine/Streams/StandardStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace Lumen3D
{

bool CMountedPath::GetRealPath(const char* szPath, std::string& strRealPath) const
{
    if (szPath == nullptr)
        szPath = "";
    if (m_strDirectory.empty())
    {
        strRealPath = szPath;
        return true;
    }
    std::string strInside;
    if (!NormaliseVirtualPath(szPath, strInside))
        return false;
    strRealPath = m_strDirectory;
    const char cLast = strRealPath.back();
    if (cLast != '/' && cLast != '\\')
        strRealPath += '/';
    strRealPath += strInside;
    return true;
}

Strong<Stream> CMountedPath::Open(const char* szPath, bool bWrite)
{
    std::string strPath;
    if (!GetRealPath(szPath, strPath))
        return nullptr;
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
    std::string strPath;
    if (!GetRealPath(szPath, strPath))
    {
        SetError("Cannot create %s: the path leaves its folder", szPath);
        return nullptr;
    }
    return CFileMgr::Create(strPath.c_str());
}

bool CMountedPath::Rename(const char* szFrom, const char* szTo)
{
    std::string strFrom, strTo;
    if (!GetRealPath(szFrom, strFrom) || !GetRealPath(szTo, strTo))
        return SetError("Cannot rename %s: a path leaves its folder", szFrom);
    // rename(2) replaces the target atomically: a reader sees the old file or the new one, never a part.
    if (rename(strFrom.c_str(), strTo.c_str()) != 0)
        return SetError("Cannot rename %s to %s: %s", szFrom, szTo, strerror(errno));
    return true;
}

bool CMountedPath::Exists(const char* szPath, bool bFile, bool bDirectory)
{
    std::string strPath;
    struct stat Info;
    if (!GetRealPath(szPath, strPath) || stat(strPath.c_str(), &Info) != 0)
        return false;
    return (bDirectory && S_ISDIR(Info.st_mode)) || (bFile && S_ISREG(Info.st_mode));
}

bool CMountedPath::Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData)
{
    std::string strDirectory;
    if (pCallback == nullptr || !GetRealPath(szPath, strDirectory))
        return true; // a path outside the folder lists nothing, like a missing directory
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
