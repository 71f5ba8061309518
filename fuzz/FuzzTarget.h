/*
 * What every fuzz target shares. A target is a plain function over one input;
 * the smoke test calls it directly from the quick suite, and when a target file
 * is built for libFuzzer (LUMEN_LIBFUZZER defined) LUMEN_FUZZ_ENTRY also gives
 * it the LLVMFuzzerTestOneInput entry, so both runs exercise the same code.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D::Fuzz
{

/// Script values as they arrive in network events and element data.
void FuzzArgumentValue(const uint8_t* pData, size_t uiSize);
/// Structured documents: XML or binary chunk files through CElementChunk::Load.
void FuzzElementChunk(const uint8_t* pData, size_t uiSize);
/// Texture levels: PNG images and raw pixels inside a texture chunk.
void FuzzTextureChunk(const uint8_t* pData, size_t uiSize);
/// Tar archives: the member list, the tree, and every member's data.
void FuzzTarArchive(const uint8_t* pData, size_t uiSize);
/// Definition headers through the lexer and the enumeration parser.
void FuzzDefineHeader(const uint8_t* pData, size_t uiSize);
/// Text of any byte-order mark, and length-prefixed binary strings.
void FuzzTextReader(const uint8_t* pData, size_t uiSize);
/// A game-port packet: the header check, then the connect request body.
void FuzzConnectRequest(const uint8_t* pData, size_t uiSize);
/// A server-browser query datagram answered from a filled snapshot.
void FuzzQueryRequest(const uint8_t* pData, size_t uiSize);
/// An element's sync record (optionally after its create part) as a syncer sends it.
void FuzzElementSync(const uint8_t* pData, size_t uiSize);

} // namespace Lumen3D::Fuzz

#ifdef LUMEN_LIBFUZZER
#define LUMEN_FUZZ_ENTRY(Target)                                                                                       \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)                                         \
    {                                                                                                                  \
        Lumen3D::Fuzz::Target(pData, uiSize);                                                                          \
        return 0;                                                                                                      \
    }
#else
#define LUMEN_FUZZ_ENTRY(Target)
#endif
