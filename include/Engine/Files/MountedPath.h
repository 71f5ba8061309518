/*
 * A real directory mounted into the virtual file system. Virtual paths are
 * appended to the directory and handed to the standard file functions; a path
 * whose ".." would climb above the directory is refused. Symbolic links are
 * followed wherever they lead: only someone with access to the real directory
 * can make one (scripts cannot), and operators link shared folders in on purpose.
 */
#pragma once

#include "Engine/Files/VirtualFileMgr.h"

#include <string>

namespace Lumen3D
{

class CMountedPath : public CVirtualFileMgr
{
public:
    /// An empty directory passes paths to the file functions unchanged: it stands for the whole
    /// file system, so no path leaves it.
    explicit CMountedPath(std::string strDirectory) : m_strDirectory(std::move(strDirectory)) {}

    Strong<Stream> Open(const char* szPath, bool bWrite) override;
    Strong<Stream> Create(const char* szPath) override;
    bool Exists(const char* szPath, bool bFile, bool bDirectory) override;
    bool Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData) override;
    bool Rename(const char* szFrom, const char* szTo) override;

    /// The real directory this mount stands for.
    const std::string& GetDirectory() const { return m_strDirectory; }

    /// The real path of a virtual path: the directory, one separator, the path with "." and ".."
    /// resolved; false when the path would leave the directory.
    bool GetRealPath(const char* szPath, std::string& strRealPath) const;

private:
    std::string m_strDirectory;
};

} // namespace Lumen3D
