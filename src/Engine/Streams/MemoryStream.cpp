// A bounded view over memory: reads stop at the end, writes are all or nothing.
#include "Engine/Streams/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace Lumen3D
{

// The memory is used in place, not copied; the ucMode bits decide whether Read and Write do
// anything at all.
CMemoryStream::CMemoryStream(void* pData, size_t uiLength, uint8_t ucMode, CRefCounted* pOwner)
    : m_pOwner(pOwner), m_pData(static_cast<uint8_t*>(pData)), m_uiLength(uiLength), m_ucMode(ucMode)
{
}

// A read-only view: without MODE_WRITE, Write returns 0 before touching the memory.
CMemoryStream::CMemoryStream(const void* pData, size_t uiLength, CRefCounted* pOwner)
    : CMemoryStream(const_cast<void*>(pData), uiLength, MODE_READ, pOwner)
{
}

size_t CMemoryStream::Read(void* pBuffer, size_t uiSize)
{
    if (!(m_ucMode & MODE_READ) || m_uiPosition >= m_uiLength)
        return 0;
    // Reads stop at the end: with length 10 and position 8, a 5-byte read copies 2.
    size_t uiCount = std::min<uint64_t>(uiSize, m_uiLength - m_uiPosition);
    memcpy(pBuffer, m_pData + m_uiPosition, uiCount);
    m_uiPosition += uiCount;
    return uiCount;
}

size_t CMemoryStream::Write(const void* pData, size_t uiSize)
{
    // Seek may leave the position past the end, so that is checked before the subtraction; a write
    // that does not fit writes nothing, e.g. length 8, position 6 and 3 bytes gives 0.
    if (!(m_ucMode & MODE_WRITE) || m_uiPosition > m_uiLength || uiSize > m_uiLength - m_uiPosition)
        return 0;
    memcpy(m_pData + m_uiPosition, pData, uiSize);
    m_uiPosition += uiSize;
    return uiSize;
}

bool CMemoryStream::Seek(int64_t iOffset, int iOrigin)
{
    // Positions beyond the length are accepted; reads there return 0.
    return ResolveSeek(iOffset, iOrigin, m_uiPosition, m_uiLength, m_uiPosition);
}

} // namespace Lumen3D
