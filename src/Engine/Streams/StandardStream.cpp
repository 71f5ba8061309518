// Standard buffered files as streams.
#include "Engine/Streams/StandardStream.h"

namespace Lumen3D
{

// The stream made by Open owns its FILE and closes it here.
CStandardStream::~CStandardStream()
{
    if (m_pFile)
        fclose(m_pFile);
}

CStandardStream* CStandardStream::Open(const char* szPath, const char* szMode)
{
    FILE* pFile = fopen(szPath, szMode);
    // Null when fopen fails, e.g. a missing file opened for reading.
    return pFile ? new CStandardStream(pFile) : nullptr;
}

size_t CStandardStream::Read(void* pBuffer, size_t uiSize)
{
    return m_pFile ? fread(pBuffer, 1, uiSize, m_pFile) : 0;
}

size_t CStandardStream::Write(const void* pData, size_t uiSize)
{
    return m_pFile ? fwrite(pData, 1, uiSize, m_pFile) : 0;
}

bool CStandardStream::Seek(int64_t iOffset, int iOrigin)
{
    // Once in range, iOrigin goes to fseeko unchanged, so the SEEK_ORIGIN values are used directly
    // as the C library's origin values.
    if (!m_pFile || iOrigin < SEEK_ORIGIN_SET || iOrigin > SEEK_ORIGIN_END)
        return false;
    return fseeko(m_pFile, static_cast<off_t>(iOffset), iOrigin) == 0;
}

uint64_t CStandardStream::Tell()
{
    if (!m_pFile)
        return 0;
    off_t iPosition = ftello(m_pFile);
    // An ftello error is reported as position 0.
    return iPosition < 0 ? 0 : static_cast<uint64_t>(iPosition);
}

bool CStandardStream::Flush()
{
    // False both for a stream without a file and for a failed flush.
    return m_pFile && fflush(m_pFile) == 0;
}

} // namespace Lumen3D
