/*
 * A real directory mounted into the virtual file system. Virtual paths are
 * appended to the directory and handed to the standard file functions.
 */
#pragma once

#include "Engine/Files/VirtualFileMgr.h"

#include <string>

namespace Lumen3D
{

class CMountedPath : public CVirtualFileMgr
{
public:
    /// An empty directory passes paths to the file functions unchanged.
    explicit CMountedPath(std::string strDirectory) : m_strDirectory(std::move(strDirectory)) {}

    Strong<Stream> Open(const char* szPath, bool bWrite) override;
    Strong<Stream> Create(const char* szPath) override;
    bool Exists(const char* szPath, bool bFile, bool bDirectory) override;
    bool Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData) override;

    /// The real directory this mount stands for.
    const std::string& GetDirectory() const { return m_strDirectory; }

    /// The real path of a virtual path: the directory, one separator, the path without its leading "/".
    std::string GetRealPath(const char* szPath) const;

private:
    std::string m_strDirectory;
};

} // namespace Lumen3D
