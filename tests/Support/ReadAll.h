// Test support: the whole remaining content of a stream as a string.
#pragma once

#include "Engine/Streams/Stream.h"

#include <string>
#include <vector>

namespace LumenTest
{

/// Reads a stream to its end in reads of uiChunk bytes (odd sizes cross the stream's own block edges).
inline std::string ReadAll(Lumen3D::Stream* pStream, size_t uiChunk = 256)
{
    std::string strContent;
    std::vector<char> Buffer(uiChunk);
    while (size_t uiCount = pStream->Read(Buffer.data(), Buffer.size()))
        strContent.append(Buffer.data(), uiCount);
    return strContent;
}

} // namespace LumenTest
