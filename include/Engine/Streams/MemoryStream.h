// CMemoryStream: a fixed-length view over memory it does not own or grow.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

class CMemoryStream : public Stream
{
public:
    enum eMode : uint8_t
    {
        MODE_READ = 1,
        MODE_WRITE = 2,
        MODE_READWRITE = 3,
    };

    /// A view of uiLength bytes at pData; pOwner (optional) keeps the memory alive.
    CMemoryStream(void* pData, size_t uiLength, uint8_t ucMode, CRefCounted* pOwner = nullptr);
    /// A read-only view.
    CMemoryStream(const void* pData, size_t uiLength, CRefCounted* pOwner = nullptr);

    size_t Read(void* pBuffer, size_t uiSize) override;
    /// All or nothing: never grows the view.
    size_t Write(const void* pData, size_t uiSize) override;
    bool Seek(int64_t iOffset, int iOrigin) override;
    uint64_t Tell() override { return m_uiPosition; }
    uint64_t GetLength() override { return m_uiLength; }

    const uint8_t* GetData() const { return m_pData; }

private:
    Strong<CRefCounted> m_pOwner;
    uint8_t* m_pData;
    size_t m_uiLength;
    uint64_t m_uiPosition = 0;
    uint8_t m_ucMode;
};

} // namespace Lumen3D
