// Stream: the one abstract byte stream every packet, file and script stream is.
// Streams report failure only through their results: short counts or false.
#pragma once

#include "Engine/Objects/BaseObject.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace Lumen3D
{

/// Seek origins, as the standard fseek and scripts (SEEK_SET, SEEK_CUR, SEEK_END) know them.
enum eSeekOrigin
{
    SEEK_ORIGIN_SET = 0,
    SEEK_ORIGIN_CUR = 1,
    SEEK_ORIGIN_END = 2,
};

class Stream : public CBaseObject
{
public:
    /// Copies up to uiSize bytes; returns how many were copied (0 at the end or on failure).
    virtual size_t Read(void* pBuffer, size_t uiSize) = 0;
    /// Writes up to uiSize bytes; returns how many were written.
    virtual size_t Write(const void* pData, size_t uiSize) = 0;
    /// Moves the position by origin; false (and nothing changes) for an unknown origin.
    virtual bool Seek(int64_t iOffset, int iOrigin) = 0;
    /// Current position in bytes from the start.
    virtual uint64_t Tell() = 0;
    /// Total length in bytes.
    virtual uint64_t GetLength();
    virtual bool SetModifiedTime(time_t) { return false; }
    virtual bool GetModifiedTime(time_t&) const { return false; }

    /// Module-facing wrapper, created on first request by the plug-in layer; not owned here.
    void* m_pStreamInterface = nullptr;
};

/// Resolves a seek request against a position and a length; false for an unknown origin.
bool ResolveSeek(int64_t iOffset, int iOrigin, uint64_t uiPosition, uint64_t uiLength, uint64_t& uiResult);

} // namespace Lumen3D
