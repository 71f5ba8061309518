// INetObjectResolver: how script values that name a networked element find it.
// The net object manager implements it; values carry a pointer to it so that a
// decoded element id becomes a reference to the live element.
#pragma once

#include <cstdint>

namespace Lumen3D
{

class CBaseObject;

/// The network id that names no element.
constexpr int32_t INVALID_NETWORK_ID = -1;

class INetObjectResolver
{
public:
    virtual ~INetObjectResolver() = default;
    /// The live element registered under the id, or null; borrowed.
    virtual CBaseObject* ResolveNetObject(int32_t iNetworkId) = 0;
    /// The current id of an element, INVALID_NETWORK_ID once it has been destroyed.
    virtual int32_t GetNetObjectId(CBaseObject* pObject) = 0;
};

} // namespace Lumen3D
