/*
 * Small helpers the fuzz targets share: a read-only stream over the input and
 * a check that stops the run loudly when an invariant of a successful parse is
 * broken, which both libFuzzer and the smoke test report as a crash.
 */
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/MemoryStream.h"

#include <cstdio>
#include <cstdlib>

namespace Lumen3D::Fuzz
{

/// A stream over bytes the caller keeps alive.
inline Strong<Stream> InputStream(const void* pData, size_t uiSize)
{
    return Strong<Stream>::Adopt(new CMemoryStream(pData, uiSize));
}

/// Reads a stream to its end in small steps, the way a consumer of an opened file would.
inline size_t Drain(Stream* pStream)
{
    uint8_t aucBuffer[512];
    size_t uiTotal = 0;
    for (size_t uiRead; (uiRead = pStream->Read(aucBuffer, sizeof(aucBuffer))) != 0;)
        uiTotal += uiRead;
    return uiTotal;
}

[[noreturn]] inline void Fail(const char* szCondition, const char* szFile, int iLine)
{
    fprintf(stderr, "%s:%d: fuzz invariant broken: %s\n", szFile, iLine, szCondition);
    abort();
}

} // namespace Lumen3D::Fuzz

#define FUZZ_CHECK(Condition)                                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(Condition))                                                                                              \
            ::Lumen3D::Fuzz::Fail(#Condition, __FILE__, __LINE__);                                                     \
    } while (0)
