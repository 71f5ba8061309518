/*
 * The interface of a file manager: one source of files (a real directory, an
 * archive, or the file system joining them) under a slash-separated name space.
 */
#pragma once

#include "Engine/Files/FileMgr.h"
#include "Engine/Objects/RefCounted.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

class CVirtualFileMgr : public CBase
{
public:
    /// Opens a file for reading, or for reading and writing; empty when it cannot.
    virtual Strong<Stream> Open(const char* szPath, bool bWrite) = 0;

    /// Makes a new, empty, writable file; empty when the manager cannot.
    virtual Strong<Stream> Create(const char* szPath) = 0;

    /// Whether the path names a file (when bFile) or a directory (when bDirectory).
    virtual bool Exists(const char* szPath, bool bFile, bool bDirectory) = 0;

    /// Reports each entry of a directory; false only when the callback stopped the enumeration.
    virtual bool Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData) = 0;

    /// Gives a file a new name in one step, replacing any file of that name; false when the
    /// manager cannot (archives never can).
    virtual bool Rename(const char*, const char*) { return false; }
};

} // namespace Lumen3D
