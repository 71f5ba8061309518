// CEventHandler: one handler attached to an event type, either to every occurrence or
// only to occurrences whose source is one object. CScriptEventHandler calls a script
// function with the event object and copies of the event's arguments.
#pragma once

#include "Engine/Objects/RefCounted.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Objects/Weak.h"
#include "Engine/Script/ArgumentObject.h"

namespace Lumen3D
{

class CArgumentArray;
class CEvent;
class CResource;

class CEventHandler : public CRefCounted
{
public:
    /// Runs the handler for one occurrence. CallArguments are the event object, then the trigger's
    /// arguments: built once per occurrence and shared by every handler, which only read them.
    virtual void Execute(CEvent* pEvent, const char* szName, const CArgumentArray& CallArguments) = 0;

    /// The object whose occurrences this handler takes; empty for every occurrence.
    Weak<CBaseObject> m_pSource;
    /// Whether the handler was bound to a source (it may since have died).
    bool m_bBound = false;
    /// The resource that added it; null for native handlers.
    CResource* m_pResource = nullptr;
};

class CScriptEventHandler final : public CEventHandler
{
public:
    explicit CScriptEventHandler(CFunction* pFunction) : m_pFunction(pFunction) {}

    /// Calls the function with the event object first, then the arguments; the result is ignored.
    void Execute(CEvent* pEvent, const char* szName, const CArgumentArray& CallArguments) override;

    Strong<CFunction> m_pFunction;
};

} // namespace Lumen3D
