// Helpers shared by the array and map codecs: the nesting guard that keeps
// decoding and encoding of nested containers bounded, the value factory used
// while decoding, what decoded values cost the decode budget, and the size of
// a 7-bit length prefix.
#pragma once

#include "Engine/Script/Argument.h"

#include <string>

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

/// The size of the object of each kind a container makes while decoding (0 for kinds it cannot make).
extern const uint8_t g_aucDecodedValueSizes[ARGUMENT_TYPE_COUNT];

/// What a decoded value of the tag costs the decode budget: the size of its object (0 for
/// tags a container cannot make, which fail anyway).
inline size_t GetDecodedValueCost(uint8_t ucType)
{
    return ucType < ARGUMENT_TYPE_COUNT ? g_aucDecodedValueSizes[ucType] : 0;
}
/// An array element's slot.
constexpr size_t ARGUMENT_ARRAY_SLOT_COST = sizeof(CArgument*);
/// A map entry beside its value: the node (key, value pointer, link, cached hash) and its bucket.
constexpr size_t ARGUMENT_MAP_ENTRY_COST = sizeof(std::string) + 4 * sizeof(void*);

} // namespace Lumen3D
