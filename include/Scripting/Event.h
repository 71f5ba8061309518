// CEvent and CCancellableEvent: the object a script handler receives first for one
// trigger of an event. A fresh one is made per trigger; a script that keeps it keeps
// it alive. The cancellable kind records whether a handler prevented the default.
#pragma once

#include "Engine/Objects/BaseObject.h"

namespace Lumen3D
{

class CEventType;

class CEvent : public CBaseObject
{
public:
    explicit CEvent(CEventType* pType) : m_pType(pType) {}

    /// The event type this occurrence belongs to.
    CEventType* m_pType;
};

class CCancellableEvent final : public CEvent
{
public:
    using CEvent::CEvent;

    bool m_bDefaultPrevented = false;
};

} // namespace Lumen3D
