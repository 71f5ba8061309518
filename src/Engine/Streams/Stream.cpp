// Defaults shared by every stream.
#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

// Measures by seeking to the end and reading the position, then seeks back to the saved position,
// so it needs working Seek and Tell.
uint64_t Stream::GetLength()
{
    uint64_t uiPosition = Tell();
    Seek(0, SEEK_ORIGIN_END);
    uint64_t uiLength = Tell();
    Seek(static_cast<int64_t>(uiPosition), SEEK_ORIGIN_SET);
    return uiLength;
}

// Only computes the target; nothing moves until the caller stores uiResult. Targets past uiLength
// are allowed.
bool ResolveSeek(int64_t iOffset, int iOrigin, uint64_t uiPosition, uint64_t uiLength, uint64_t& uiResult)
{
    int64_t iBase;
    switch (iOrigin)
    {
    case SEEK_ORIGIN_SET:
        iBase = 0;
        break;
    case SEEK_ORIGIN_CUR:
        iBase = static_cast<int64_t>(uiPosition);
        break;
    case SEEK_ORIGIN_END:
        iBase = static_cast<int64_t>(uiLength);
        break;
    default:
        return false;
    }
    int64_t iTarget;
    // Example: END with length 100 and offset -120 gives -20, which is refused, as is an
    // overflowing base plus offset.
    if (__builtin_add_overflow(iBase, iOffset, &iTarget) || iTarget < 0)
        return false; // a position before the start is never meaningful
    uiResult = static_cast<uint64_t>(iTarget);
    return true;
}

} // namespace Lumen3D
