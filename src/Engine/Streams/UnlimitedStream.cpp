// Growth doubles the capacity; the inline buffer is copied out on the first growth.
#include "Engine/Streams/UnlimitedStream.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace Lumen3D
{

namespace
{
// Larger streams than this are refused rather than attempted.
constexpr uint64_t MAX_CAPACITY = uint64_t(1) << 40;
} // namespace

// The inline buffer lives inside the object, so only a heap buffer is freed.
CUnlimitedStream::~CUnlimitedStream()
{
    if (m_pBuffer != m_Inline)
        free(m_pBuffer);
}

// Doubles the capacity until it reaches uiNeeded, starting from 1 when it is 0; from 64 with 200
// needed it goes 128, then 256. Requests over MAX_CAPACITY fail before anything is allocated.
bool CUnlimitedStream::Reserve(uint64_t uiNeeded)
{
    if (uiNeeded <= m_uiCapacity)
        return true;
    if (uiNeeded > MAX_CAPACITY)
        return false;
    size_t uiCapacity = m_uiCapacity ? m_uiCapacity : 1;
    while (uiCapacity < uiNeeded)
        uiCapacity *= 2;
    uint8_t* pNew;
    // The first growth leaves the inline buffer through malloc and a copy; later growths use
    // realloc. On failure the old buffer and capacity are kept.
    if (m_pBuffer == m_Inline)
    {
        pNew = static_cast<uint8_t*>(malloc(uiCapacity));
        if (pNew)
            memcpy(pNew, m_Inline, INLINE_CAPACITY);
    }
    else
        pNew = static_cast<uint8_t*>(realloc(m_pBuffer, uiCapacity));
    if (!pNew)
        return false;
    m_pBuffer = pNew;
    m_uiCapacity = uiCapacity;
    return true;
}

size_t CUnlimitedStream::Read(void* pBuffer, size_t uiSize)
{
    if (m_uiPosition >= m_uiLength)
        return 0;
    size_t uiCount = std::min(uiSize, m_uiLength - m_uiPosition);
    memcpy(pBuffer, m_pBuffer + m_uiPosition, uiCount);
    m_uiPosition += uiCount;
    return uiCount;
}

size_t CUnlimitedStream::Write(const void* pData, size_t uiSize)
{
    // A zero-byte write reports 0.
    if (uiSize == 0)
        return 0;
    // Writes at the position overwrite and may extend; the length only ever grows.
    if (!Reserve(uint64_t(m_uiPosition) + uiSize))
        return 0;
    memcpy(m_pBuffer + m_uiPosition, pData, uiSize);
    m_uiPosition += uiSize;
    if (m_uiPosition > m_uiLength)
        m_uiLength = m_uiPosition;
    return uiSize;
}

bool CUnlimitedStream::Seek(int64_t iOffset, int iOrigin)
{
    uint64_t uiTarget;
    if (!ResolveSeek(iOffset, iOrigin, m_uiPosition, m_uiLength, uiTarget))
        return false;
    // Seeking past the end extends the stream with zero bytes: length 4 and a seek to 10 zero
    // bytes 4 to 9 and make the length 10, so the position never passes the length.
    if (uiTarget > m_uiLength)
    {
        if (!Reserve(uiTarget))
            return false;
        memset(m_pBuffer + m_uiLength, 0, uiTarget - m_uiLength);
        m_uiLength = uiTarget;
    }
    m_uiPosition = uiTarget;
    return true;
}

} // namespace Lumen3D
