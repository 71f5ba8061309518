/*
 * The virtual file system: every program file is read through it. General
 * mounts are searched in mount order, so an earlier mount overrides a later
 * one; named mounts answer for paths whose first component is their name.
 * No path reaches above the root: ".." may step back only inside it.
 */
#pragma once

#include "Engine/Files/VirtualFileMgr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Lumen3D
{

class CFileSystem : public CVirtualFileMgr
{
public:
    /// Adds a file manager, kept until the file system dies: without a name to the general
    /// mounts, with one under the name's key. False only for a null manager.
    bool Mount(std::unique_ptr<CVirtualFileMgr> pMgr, const char* szName = nullptr, bool bExclusive = false);

    Strong<Stream> Open(const char* szPath, bool bWrite) override;
    Strong<Stream> Create(const char* szPath) override;
    bool Exists(const char* szPath, bool bFile, bool bDirectory) override;
    /// Merged listing: a name held by several mounts is reported once, from the first that has it.
    bool Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData) override;
    /// Renames inside the first mount that can do it for both paths.
    bool Rename(const char* szFrom, const char* szTo) override;

    // The same for paths that come with a length (texts from scripts): a NUL byte inside
    // refuses the path instead of cutting it short.
    /// Open for a counted path.
    Strong<Stream> Open(std::string_view Path, bool bWrite);
    /// Create for a counted path.
    Strong<Stream> Create(std::string_view Path);
    /// Exists for a counted path.
    bool Exists(std::string_view Path, bool bFile, bool bDirectory);
    /// Enumerate for a counted path.
    bool Enumerate(std::string_view Path, CFileMgr::tEnumerateCallback pCallback, void* pUserData);

    /// The real directory the root of the name space maps to; false when no real directory is mounted.
    bool ResolvePath(std::string& strRealPath);

private:
    struct tNamedMount
    {
        std::unique_ptr<CVirtualFileMgr> m_pMgr;
        bool m_bExclusive;
    };

    // A path split the way every operation needs it.
    struct tResolvedPath
    {
        uint32_t m_uiKey;           // CRC-32 of the first component
        std::string m_strNamedPath; // what the named mounts see
        std::string m_strPath;      // what the general mounts see: "/" + the path without its leading "/"
    };
    /// Splits the path; false when it climbs above the root.
    static bool ResolveName(const char* szPath, tResolvedPath& Resolved);

    // Tries the named mounts, then the general ones, until Attempt succeeds.
    template <typename F> bool Search(const tResolvedPath& Path, F Attempt);

    std::vector<std::unique_ptr<CVirtualFileMgr>> m_GeneralMounts;
    std::multimap<uint32_t, tNamedMount> m_NamedMounts;
};

} // namespace Lumen3D
