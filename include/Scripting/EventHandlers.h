// CEventHandlers: every event type of the server by the CRC-32 of its lower-cased
// name, with the reflected classes "Event" and "CancellableEvent" that the event
// objects handed to script handlers belong to.
#pragma once

#include "Scripting/EventType.h"

#include <cstddef>
#include <map>
#include <memory>

namespace Lumen3D
{

class CResourceMgr;
class ReflectedClass;

class CEventHandlers
{
public:
    explicit CEventHandlers(CResourceMgr* pOwner) : m_pOwner(pOwner) {}
    ~CEventHandlers();
    CEventHandlers(const CEventHandlers&) = delete;
    CEventHandlers& operator=(const CEventHandlers&) = delete;

    /// A new event type, or null when one with the same key exists.
    CEventType* CreateEventType(const char* szName, const char* szDescription, int32_t iArgumentCount,
                                bool bCanPreventDefault);
    /// The event type of a name (any letter case), or null.
    CEventType* GetEventType(const char* szName) const;
    /// Removes every handler a resource added, from every event type; returns how many.
    size_t RemoveHandlers(CResource* pResource);
    /// Removes every handler bound to a source (and added by the resource, when given), from every event type.
    size_t RemoveHandlersWithSource(const CBaseObject* pSource, CResource* pResource);
    /// Every event type, by key.
    const std::map<uint32_t, std::unique_ptr<CEventType>>& GetEventTypes() const { return m_Types; }

    CResourceMgr* m_pOwner;
    ReflectedClass* m_pEventClass = nullptr;
    ReflectedClass* m_pCancellableEventClass = nullptr;

private:
    std::map<uint32_t, std::unique_ptr<CEventType>> m_Types;
};

} // namespace Lumen3D
