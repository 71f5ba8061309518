/*
 * The registry of chunk kinds: which class a type id read from a chunk file
 * becomes. Ids below 100 sit in a direct table, larger ones in a hash map;
 * unknown ids become plain data chunks that keep their bytes.
 */
#pragma once

#include "Engine/Data/Chunk.h"

#include <memory>
#include <unordered_map>

namespace Lumen3D
{

class CChunkTypes
{
public:
    using tFactory = std::unique_ptr<CChunk> (*)();

    /// Ids below this live in the direct table.
    static constexpr uint32_t DIRECT_TABLE_SIZE = 100;

    /// A registry holding the built-in kinds (data, image data, history, texture, element).
    CChunkTypes();

    /// Registers or replaces the factory of a type id; a null factory unregisters it.
    void RegisterCustomChunk(uint32_t uiType, tFactory pfnFactory);

    /// A new chunk of that id's kind, or a data chunk carrying the id when the kind is unknown.
    std::unique_ptr<CChunk> _Create(uint32_t uiType) const;

    /// The process-wide registry the chunk reader uses.
    static CChunkTypes m_Global;

private:
    tFactory m_Direct[DIRECT_TABLE_SIZE] = {};
    std::unordered_map<uint32_t, tFactory> m_Custom;
};

} // namespace Lumen3D
