/*
 * CScriptNetworkHandler: one script function bound to a network event name,
 * with the resource that bound it. The handlers' table holds one reference,
 * and a dispatch holds another for the length of the call, so a handler may
 * remove itself while it runs.
 */
#pragma once

#include "Engine/Objects/RefCounted.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"

#include <cstdint>

namespace Lumen3D
{

class CArgumentArray;
class CNetworkHandlers;
class CResource;

/// One script function bound to a network event name.
class CScriptNetworkHandler : public CRefCounted
{
public:
    CScriptNetworkHandler(CNetworkHandlers* pHandlers, CResource* pResource, uint32_t uiKey, CFunction* pFunction)
        : m_pHandlers(pHandlers), m_pResource(pResource), m_uiKey(uiKey), m_pFunction(pFunction)
    {
    }

    /// Calls the function, under the runaway-script guard, with the arguments the owner built once for
    /// every handler of the event: (source, values...) when it passes the source, else (values...).
    void Execute(const CArgumentArray& CallArguments);

    CNetworkHandlers* m_pHandlers;
    CResource* m_pResource;
    uint32_t m_uiKey;
    Strong<CFunction> m_pFunction;
};

} // namespace Lumen3D
