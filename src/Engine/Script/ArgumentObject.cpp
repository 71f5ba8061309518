// Object, element and function values. Plain objects have no wire form; an
// element travels as its id and is looked up again on the receiving side.
#include "Engine/Script/ArgumentObject.h"

#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

// Plain objects have no wire form: reading, sizing and writing all fail. A map holding one
// therefore fails Write, and its GetSize counts that value as 0.
bool CArgumentObject::Read(Stream*)
{
    return false;
}

bool CArgumentObject::GetSize(size_t&) const
{
    return false;
}

bool CArgumentObject::Write(Stream*) const
{
    return false;
}

CArgument* CArgumentObject::Clone() const
{
    // The clone refers to the same object; the object itself is not copied.
    return WithResolver(new CArgumentObject(m_pObject.Get()));
}

CArgumentNetObject::CArgumentNetObject(int32_t iNetworkId, INetObjectResolver* pResolver, CBaseObject* pObject)
    : CArgumentObject(ARGUMENT_NETOBJECT, pObject), m_iNetworkId(iNetworkId)
{
    SetResolver(pResolver);
}

bool CArgumentNetObject::Read(Stream* pStream)
{
    int32_t iNetworkId;
    // Four raw bytes, in the host's byte order.
    if (pStream->Read(&iNetworkId, sizeof(iNetworkId)) != sizeof(iNetworkId))
        return false;
    m_iNetworkId = iNetworkId;
    INetObjectResolver* pResolver = GetResolver();
    // The id is kept even when the lookup fails; a negative id or no resolver leaves the object
    // null.
    m_pObject = (iNetworkId >= 0 && pResolver) ? pResolver->ResolveNetObject(iNetworkId) : nullptr;
    return true;
}

bool CArgumentNetObject::Write(Stream* pStream) const
{
    int32_t iNetworkId = m_iNetworkId;
    INetObjectResolver* pResolver = GetResolver();
    // While the object is still held, its id is asked of the resolver again; otherwise the stored
    // id goes out unchanged.
    if (m_pObject && pResolver)
        iNetworkId = pResolver->GetNetObjectId(m_pObject.Get());
    return pStream->Write(&iNetworkId, sizeof(iNetworkId)) == sizeof(iNetworkId);
}

CArgument* CArgumentNetObject::Clone() const
{
    return new CArgumentNetObject(m_iNetworkId, GetResolver(), m_pObject.Get());
}

bool CArgumentFunction::Read(Stream*)
{
    // Functions do not travel: reading consumes nothing and leaves the function null.
    m_pFunction = nullptr;
    return true;
}

CArgument* CArgumentFunction::Clone() const
{
    return WithResolver(new CArgumentFunction(m_pFunction.Get()));
}

} // namespace Lumen3D
