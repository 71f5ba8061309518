// The chunk registry and the process-wide instance the reader uses.
#include "Engine/Data/ChunkTypes.h"

#include "Engine/Data/DataChunk.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Data/TextureChunk.h"

namespace Lumen3D
{

namespace
{
// Each instantiation is a capture-free function, so it can be stored as a tFactory and called with
// no arguments.
template <typename T> std::unique_ptr<CChunk> MakeChunk()
{
    return std::make_unique<T>();
}
} // namespace

CChunkTypes CChunkTypes::m_Global;

CChunkTypes::CChunkTypes()
{
    RegisterCustomChunk(CHUNK_DATA, MakeChunk<CDataChunk>);
    RegisterCustomChunk(CHUNK_IMAGEDATA, MakeChunk<CImageDataChunk>);
    RegisterCustomChunk(CHUNK_HISTORY, MakeChunk<CHistoryChunk>);
    RegisterCustomChunk(CHUNK_TEXTURE, MakeChunk<CTextureChunk>);
    RegisterCustomChunk(CHUNK_ELEMENT, MakeChunk<CElementChunk>);
}

void CChunkTypes::RegisterCustomChunk(uint32_t uiType, tFactory pfnFactory)
{
    // Ids below DIRECT_TABLE_SIZE go in the array, where null just clears the slot; larger ids go
    // in the map, where null erases the entry.
    if (uiType < DIRECT_TABLE_SIZE)
        m_Direct[uiType] = pfnFactory;
    else if (pfnFactory)
        m_Custom[uiType] = pfnFactory;
    else
        m_Custom.erase(uiType);
}

std::unique_ptr<CChunk> CChunkTypes::_Create(uint32_t uiType) const
{
    tFactory pfnFactory = nullptr;
    if (uiType < DIRECT_TABLE_SIZE)
        pfnFactory = m_Direct[uiType];
    else if (auto it = m_Custom.find(uiType); it != m_Custom.end())
        pfnFactory = it->second;

    std::unique_ptr<CChunk> pChunk = pfnFactory ? pfnFactory() : nullptr;
    // The result is never null: an unregistered id, or a factory yielding nothing, falls back to a
    // CDataChunk carrying that id, keeping its raw bytes.
    if (!pChunk)
        pChunk = std::make_unique<CDataChunk>(uiType);
    return pChunk;
}

} // namespace Lumen3D
