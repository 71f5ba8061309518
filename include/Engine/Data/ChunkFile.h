/*
 * The binary chunk file "ZAZ": a short header, then a plain or zlib-compressed
 * body holding one tree of chunk records. Only reading is needed; nothing in
 * the server writes chunk files.
 */
#pragma once

#include "Engine/Data/Chunk.h"

#include <memory>

namespace Lumen3D
{

/// Largest body a compressed file may inflate to; bigger claims are refused before inflating.
constexpr uint32_t CHUNK_FILE_MAX_INFLATED_SIZE = 256u * 1024u * 1024u;

/// True when the stream's first bytes are a chunk file header of a version the reader knows.
bool IsChunkFile(Stream* pStream);

/// Reads a whole chunk file from the stream's start; null (reason in the last error) when it cannot.
std::unique_ptr<CRootChunk> LoadChunkFile(Stream* pStream);

} // namespace Lumen3D
