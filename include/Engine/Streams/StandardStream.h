// CStandardStream: a stream over a standard FILE*, closed with the stream.
#pragma once

#include "Engine/Streams/Stream.h"

#include <cstdio>

namespace Lumen3D
{

class CStandardStream : public Stream
{
public:
    /// Takes ownership of an open file.
    explicit CStandardStream(FILE* pFile) : m_pFile(pFile) {}
    ~CStandardStream() override;

    /// Opens a real path with fopen's mode; null when it cannot be opened.
    static CStandardStream* Open(const char* szPath, const char* szMode);

    size_t Read(void* pBuffer, size_t uiSize) override;
    size_t Write(const void* pData, size_t uiSize) override;
    bool Seek(int64_t iOffset, int iOrigin) override;
    uint64_t Tell() override;
    /// Flushes buffered writes to the operating system.
    bool Flush();

private:
    FILE* m_pFile;
};

} // namespace Lumen3D
