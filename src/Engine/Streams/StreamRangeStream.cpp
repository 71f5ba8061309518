// Every access seeks the underlying stream first, so several windows may share it.
#include "Engine/Streams/StreamRangeStream.h"

#include <algorithm>

namespace Lumen3D
{

// A window of uiLength bytes starting at uiBase in pStream; m_uiPosition counts from uiBase.
CStreamRangeStream::CStreamRangeStream(Stream* pStream, uint64_t uiBase, uint64_t uiLength)
    : m_pStream(pStream), m_uiBase(uiBase), m_uiLength(uiLength)
{
}

size_t CStreamRangeStream::Read(void* pBuffer, size_t uiSize)
{
    if (!m_pStream || m_uiPosition >= m_uiLength)
        return 0;
    // Seeking before each access is what lets other windows move the shared stream in between.
    if (!m_pStream->Seek(static_cast<int64_t>(m_uiBase + m_uiPosition), SEEK_ORIGIN_SET))
        return 0;
    // Reads are clamped to the window: base 100, length 50, position 40, and a 20-byte read takes
    // 10 bytes from offset 140.
    size_t uiCount = m_pStream->Read(pBuffer, std::min<uint64_t>(uiSize, m_uiLength - m_uiPosition));
    m_uiPosition += uiCount;
    return uiCount;
}

size_t CStreamRangeStream::Write(const void* pData, size_t uiSize)
{
    // The window check is all or nothing, but the count returned is what the underlying stream
    // actually wrote.
    if (!m_pStream || m_uiPosition > m_uiLength || uiSize > m_uiLength - m_uiPosition)
        return 0;
    if (!m_pStream->Seek(static_cast<int64_t>(m_uiBase + m_uiPosition), SEEK_ORIGIN_SET))
        return 0;
    size_t uiCount = m_pStream->Write(pData, uiSize);
    m_uiPosition += uiCount;
    return uiCount;
}

bool CStreamRangeStream::Seek(int64_t iOffset, int iOrigin)
{
    // May go past the window; reads and writes there return 0.
    return ResolveSeek(iOffset, iOrigin, m_uiPosition, m_uiLength, m_uiPosition);
}

} // namespace Lumen3D
