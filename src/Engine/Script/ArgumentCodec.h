// Helpers shared by the array and map codecs: the nesting guard that keeps
// decoding and encoding of nested containers bounded, the value factory used
// while decoding, and the size of a 7-bit length prefix.
#pragma once

#include "Engine/Script/Argument.h"

namespace Lumen3D
{

/// Counts container nesting on this thread for as long as it lives.
class CArgumentDepthGuard
{
public:
    CArgumentDepthGuard();
    ~CArgumentDepthGuard();
    CArgumentDepthGuard(const CArgumentDepthGuard&) = delete;
    CArgumentDepthGuard& operator=(const CArgumentDepthGuard&) = delete;

    /// False once the nesting exceeds ARGUMENT_MAX_DEPTH.
    bool IsAllowed() const;
};

/// The value a container makes for a tag it reads: what Create makes, plus
/// element references (tag 6), which are resolved through the container's resolver.
CArgument* CreateArgumentForRead(uint8_t ucType, INetObjectResolver* pResolver);

/// The number of bytes of the 7-bit length prefix of a length.
size_t GetLengthPrefixSize(uint64_t uiLength);

} // namespace Lumen3D
