// CEventType: one named event (key = CRC-32 of the lower-cased name), its handlers in
// the order they were added, and how it is triggered: an optional declared argument
// count, whether handlers may prevent the default, and which argument is the source.
// The handlers sit in a CHandlerList, so a handler may add or remove handlers (its own
// included) or stop its resource while the event runs.
#pragma once

#include "Engine/Objects/HandlerList.h"
#include "Scripting/EventHandler.h"

#include <cstdint>
#include <string>

namespace Lumen3D
{

class CEventHandlers;
class CEvent;

class CEventType
{
public:
    CEventType(CEventHandlers* pOwner, uint32_t uiKey, const char* szName, const char* szDescription,
               int32_t iArgumentCount, bool bCanPreventDefault);

    /// Triggers with a plain event; true when at least one handler ran.
    bool Trigger(const CArgumentArray& Arguments);
    /// Triggers with a cancellable event; bPrevented tells whether a handler prevented the default.
    bool Trigger(const CArgumentArray& Arguments, bool& bPrevented);
    /// Runs the handlers that take this occurrence; true when at least one ran.
    bool TriggerWithEvent(CEvent* pEvent, const CArgumentArray& Arguments);

    /// Appends a handler (owned by its m_pResource); it runs from the next trigger on.
    void AddHandler(Strong<CEventHandler> pHandler);
    /// Removes every handler a resource added; a null resource removes every handler.
    size_t RemoveHandlers(CResource* pResource);
    /// Removes the handlers bound to the source (and added by the resource, when one is given).
    size_t RemoveHandlersWithSource(const CBaseObject* pSource, CResource* pResource);
    size_t GetHandlerCount() const { return m_Handlers.GetSize(); }

    CEventHandlers* m_pOwner;
    uint32_t m_uiKey;
    std::string m_strName;
    std::string m_strDescription;
    /// -1 when the event does not declare how many arguments it has.
    int32_t m_iArgumentCount;
    bool m_bCanPreventDefault;
    /// The argument that names the occurrence's source; -1 for none.
    int32_t m_iSourceIndex = -1;

private:
    CHandlerList<CEventHandler, CResource> m_Handlers;
};

} // namespace Lumen3D
