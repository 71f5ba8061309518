/*
 * Name resolution for the virtual file system: named mounts claim paths by
 * their first component, then the general mounts are tried in mount order.
 * A path whose ".." climbs above the root is refused before any mount is asked.
 */
#include "Engine/Files/FileSystem.h"

#include "Engine/Core/Error.h"
#include "Engine/Files/MountedPath.h"
#include "Engine/Files/VirtualPath.h"
#include "Engine/Hashes/CRC32Hash.h"

#include <string_view>
#include <unordered_set>

namespace Lumen3D
{

namespace
{

// State of one merged enumeration across several mounts.
struct tMergedEnumeration
{
    CFileMgr::tEnumerateCallback m_pCallback;
    void* m_pUserData;
    const char* m_szVirtualPath;
    std::unordered_set<std::string> m_Reported;
};

bool MergedCallback(const CFileMgr::tDirectoryEntry& Entry, void* pUserData)
{
    tMergedEnumeration& Merge = *static_cast<tMergedEnumeration*>(pUserData);
    if (Merge.m_Reported.count(Entry.m_szName) != 0)
        return true; // an earlier mount already reported this name
    CFileMgr::tDirectoryEntry Virtual = Entry;
    Virtual.m_szPath = Merge.m_szVirtualPath; // callers must not learn the real directories
    if (!Merge.m_pCallback(Virtual, Merge.m_pUserData))
        return false;
    Merge.m_Reported.insert(Entry.m_szName);
    return true;
}

} // namespace

bool CFileSystem::Mount(std::unique_ptr<CVirtualFileMgr> pMgr, const char* szName, bool bExclusive)
{
    if (!pMgr)
        return false;
    if (szName == nullptr)
        m_GeneralMounts.push_back(std::move(pMgr));
    else
        m_NamedMounts.emplace(HashName(szName, false), tNamedMount{std::move(pMgr), bExclusive});
    return true;
}

bool CFileSystem::ResolveName(const char* szPath, tResolvedPath& Resolved)
{
    std::string_view Path = szPath ? szPath : "";
    // Refused before any mount sees it: no file manager, whatever it stands for, is asked for a
    // path above the root. The path itself is passed on as given; each mount resolves it.
    std::string strNormalised;
    if (!NormaliseVirtualPath(Path, strNormalised))
        return false;
    if (!Path.empty() && Path.front() == '/')
        Path.remove_prefix(1);

    // Built in one piece: assigning "/" first trips a false -Wrestrict in GCC 12's optimiser.
    Resolved.m_strPath.clear();
    Resolved.m_strPath.reserve(Path.size() + 1);
    Resolved.m_strPath.push_back('/');
    Resolved.m_strPath.append(Path);
    if (Path.empty() || Path.front() == '/')
    {
        Resolved.m_uiKey = HashName(Path, false);
        Resolved.m_strNamedPath = Path;
    }
    else
    {
        const size_t uiSlash = Path.find('/');
        Resolved.m_uiKey = HashName(Path.substr(0, uiSlash), false);
        if (uiSlash != std::string_view::npos)
            Resolved.m_strNamedPath = Path.substr(uiSlash);
    }
    return true;
}

template <typename F> bool CFileSystem::Search(const tResolvedPath& Path, F Attempt)
{
    const auto Range = m_NamedMounts.equal_range(Path.m_uiKey);
    for (auto it = Range.first; it != Range.second; ++it)
    {
        if (Attempt(*it->second.m_pMgr, Path.m_strNamedPath))
            return true;
        if (it->second.m_bExclusive)
            return false; // an exclusive mount hides everything behind it
    }
    for (const auto& pMgr : m_GeneralMounts)
    {
        if (Attempt(*pMgr, Path.m_strPath))
            return true;
    }
    return false;
}

Strong<Stream> CFileSystem::Open(const char* szPath, bool bWrite)
{
    tResolvedPath Path;
    if (!ResolveName(szPath, Path))
        return nullptr;
    Strong<Stream> pStream;
    Search(Path,
           [&](CVirtualFileMgr& Mgr, const std::string& strPath)
           {
               pStream = Mgr.Open(strPath.c_str(), bWrite);
               return static_cast<bool>(pStream);
           });
    return pStream;
}

Strong<Stream> CFileSystem::Create(const char* szPath)
{
    tResolvedPath Path;
    if (!ResolveName(szPath, Path))
    {
        SetError("Cannot create %s: the path leaves the file system's root", szPath);
        return nullptr;
    }
    Strong<Stream> pStream;
    Search(Path,
           [&](CVirtualFileMgr& Mgr, const std::string& strPath)
           {
               pStream = Mgr.Create(strPath.c_str());
               return static_cast<bool>(pStream);
           });
    return pStream;
}

bool CFileSystem::Rename(const char* szFrom, const char* szTo)
{
    tResolvedPath From, To;
    if (!ResolveName(szFrom, From) || !ResolveName(szTo, To))
        return SetError("Cannot rename %s: a path leaves the file system's root", szFrom);
    if (From.m_uiKey == To.m_uiKey)
    {
        const auto Range = m_NamedMounts.equal_range(From.m_uiKey);
        for (auto it = Range.first; it != Range.second; ++it)
        {
            if (it->second.m_pMgr->Rename(From.m_strNamedPath.c_str(), To.m_strNamedPath.c_str()))
                return true;
            if (it->second.m_bExclusive)
                return false;
        }
    }
    for (const auto& pMgr : m_GeneralMounts)
    {
        if (pMgr->Rename(From.m_strPath.c_str(), To.m_strPath.c_str()))
            return true;
    }
    return false;
}

bool CFileSystem::Exists(const char* szPath, bool bFile, bool bDirectory)
{
    tResolvedPath Path;
    return ResolveName(szPath, Path) && Search(Path, [&](CVirtualFileMgr& Mgr, const std::string& strPath)
                                               { return Mgr.Exists(strPath.c_str(), bFile, bDirectory); });
}

bool CFileSystem::Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData)
{
    tResolvedPath Path;
    if (pCallback == nullptr || !ResolveName(szPath, Path))
        return true; // a path above the root lists nothing
    tMergedEnumeration Merge{pCallback, pUserData, Path.m_strPath.c_str(), {}};

    // Unlike a lookup, a listing goes on past a mount that answered, unless that mount is exclusive.
    const auto Range = m_NamedMounts.equal_range(Path.m_uiKey);
    for (auto it = Range.first; it != Range.second; ++it)
    {
        if (!it->second.m_pMgr->Enumerate(Path.m_strNamedPath.c_str(), MergedCallback, &Merge))
            return false;
        if (it->second.m_bExclusive)
            return true;
    }
    for (const auto& pMgr : m_GeneralMounts)
    {
        if (!pMgr->Enumerate(Path.m_strPath.c_str(), MergedCallback, &Merge))
            return false;
    }
    return true;
}

// The counted forms: a NUL inside the text would cut the path short on its way to the C
// file functions, so the file checked would not be the file opened.

Strong<Stream> CFileSystem::Open(std::string_view Path, bool bWrite)
{
    if (Path.find('\0') != std::string_view::npos)
        return nullptr;
    return Open(std::string(Path).c_str(), bWrite);
}

Strong<Stream> CFileSystem::Create(std::string_view Path)
{
    if (Path.find('\0') != std::string_view::npos)
    {
        SetError("Cannot create a path that holds a NUL byte");
        return nullptr;
    }
    return Create(std::string(Path).c_str());
}

bool CFileSystem::Exists(std::string_view Path, bool bFile, bool bDirectory)
{
    return Path.find('\0') == std::string_view::npos && Exists(std::string(Path).c_str(), bFile, bDirectory);
}

bool CFileSystem::Enumerate(std::string_view Path, CFileMgr::tEnumerateCallback pCallback, void* pUserData)
{
    if (Path.find('\0') != std::string_view::npos)
        return true;
    return Enumerate(std::string(Path).c_str(), pCallback, pUserData);
}

bool CFileSystem::ResolvePath(std::string& strRealPath)
{
    const auto Range = m_NamedMounts.equal_range(HashName("", false));
    for (auto it = Range.first; it != Range.second; ++it)
    {
        if (const auto* pMounted = dynamic_cast<const CMountedPath*>(it->second.m_pMgr.get()))
        {
            strRealPath = pMounted->GetDirectory();
            return true;
        }
    }
    for (const auto& pMgr : m_GeneralMounts)
    {
        auto* pMounted = dynamic_cast<CMountedPath*>(pMgr.get());
        if (pMounted == nullptr || !pMounted->Exists("/", true, true))
            continue;
        strRealPath = pMounted->GetDirectory();
        if (strRealPath.empty() || (strRealPath.back() != '/' && strRealPath.back() != '\\'))
            strRealPath += '/';
        return true;
    }
    return false;
}

} // namespace Lumen3D
