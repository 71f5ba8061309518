/*
 * What every file manager shares: the directory entry handed to enumeration
 * callbacks, and creating a real file together with its missing directories.
 */
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

class CFileMgr
{
public:
    /// One entry reported by an enumeration.
    struct tDirectoryEntry
    {
        const char* m_szPath; // the directory as the caller named it
        const char* m_szName; // the entry's own name, no directory part
        bool m_bFile;         // a regular file
        bool m_bDirectory;
    };

    /// Called once per entry; returning false stops the enumeration.
    using tEnumerateCallback = bool (*)(const tDirectoryEntry& Entry, void* pUserData);

    /// Creates every missing directory along szRealPath (0755) and opens the file "wb+"; null on failure.
    static Strong<Stream> Create(const char* szRealPath);

    /// Creates every missing directory that leads to szRealPath's last component.
    static bool MakeParentDirectories(const char* szRealPath);
};

} // namespace Lumen3D
