/*
 * INetObjectEvents: the script events of elements, as one seam the object
 * manager raises them through. The scripting runtime sits above this layer,
 * so the server plugs its event system in here; without it nothing handles
 * the events and nothing is ever prevented.
 */
#pragma once

#include <string_view>

namespace Lumen3D
{

class CArgument;
class CNetMachine;
class CNetObject;

class INetObjectEvents
{
public:
    virtual ~INetObjectEvents() = default;
    /// "OnElementStreamIn"; false when a handler prevented the element from streaming in.
    virtual bool OnElementStreamIn(CNetObject* /*pObject*/, CNetMachine* /*pMachine*/) { return true; }
    /// "OnElementStreamOut"; false when a handler kept the element on the client.
    virtual bool OnElementStreamOut(CNetObject* /*pObject*/, CNetMachine* /*pMachine*/) { return true; }
    /// "OnElementDestroy"; false when a handler prevented the default.
    virtual bool OnElementDestroy(CNetObject* /*pObject*/) { return true; }
    /// "OnElementSetData" after a value was stored.
    virtual void OnElementSetData(CNetObject* /*pObject*/, std::string_view /*Key*/, const CArgument* /*pValue*/) {}
    /// "OnElementRemoveData" after a value was removed.
    virtual void OnElementRemoveData(CNetObject* /*pObject*/, std::string_view /*Key*/) {}
    /// The element leaves the registry: handlers bound to it as their source go.
    virtual void OnElementRemoved(CNetObject* /*pObject*/) {}
};

} // namespace Lumen3D
