// CStreamRangeStream: a fixed-length window on another stream (a file inside an
// archive, a record inside a packet).
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

class CStreamRangeStream : public Stream
{
public:
    CStreamRangeStream(Stream* pStream, uint64_t uiBase, uint64_t uiLength);

    size_t Read(void* pBuffer, size_t uiSize) override;
    size_t Write(const void* pData, size_t uiSize) override;
    bool Seek(int64_t iOffset, int iOrigin) override;
    uint64_t Tell() override { return m_uiPosition; }
    uint64_t GetLength() override { return m_uiLength; }

private:
    Strong<Stream> m_pStream;
    uint64_t m_uiBase;
    uint64_t m_uiLength;
    uint64_t m_uiPosition = 0;
};

} // namespace Lumen3D
