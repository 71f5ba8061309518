// Event types, their handlers and triggering.
#include "Scripting/EventHandlers.h"

#include "Engine/Core/Assert.h"
#include "Engine/Core/Context.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Script/ArgumentArray.h"
#include "Scripting/Event.h"
#include "Scripting/ScriptCall.h"

namespace Lumen3D
{

void CScriptEventHandler::Execute(CEvent*, const char*, const CArgumentArray& CallArguments)
{
    // The event object is already the first entry of CallArguments, so the event and name
    // parameters are not needed.
    CallScriptFunction(m_pFunction.Get(), CallArguments, m_pResource, SCRIPT_TIMING_EVENTS);
}

// A null name or description becomes an empty string.
CEventType::CEventType(CEventHandlers* pOwner, uint32_t uiKey, const char* szName, const char* szDescription,
                       int32_t iArgumentCount, bool bCanPreventDefault)
    : m_pOwner(pOwner), m_uiKey(uiKey), m_strName(szName ? szName : ""),
      m_strDescription(szDescription ? szDescription : ""), m_iArgumentCount(iArgumentCount),
      m_bCanPreventDefault(bCanPreventDefault)
{
}

// A plain Event, for triggers that ignore prevention; returns whether any handler ran.
bool CEventType::Trigger(const CArgumentArray& Arguments)
{
    Strong<CEvent> pEvent = Strong<CEvent>::Adopt(new CEvent(this));
    pEvent->SetReflectedClass(m_pOwner->m_pEventClass);
    return TriggerWithEvent(pEvent.Get(), Arguments);
}

// Still dispatches after the warning; bPrevented is read only after every handler has run.
bool CEventType::Trigger(const CArgumentArray& Arguments, bool& bPrevented)
{
    if (!m_bCanPreventDefault)
    {
        if (Context* pContext = GetContext())
            pContext->LogWarn("Trigger: Event '%s' used with 'preventDefault' but not registered that way",
                              m_strName.c_str());
    }
    Strong<CCancellableEvent> pEvent = Strong<CCancellableEvent>::Adopt(new CCancellableEvent(this));
    pEvent->SetReflectedClass(m_pOwner->m_pCancellableEventClass);
    bool bRan = TriggerWithEvent(pEvent.Get(), Arguments);
    bPrevented = pEvent->m_bDefaultPrevented;
    return bRan;
}

bool CEventType::TriggerWithEvent(CEvent* pEvent, const CArgumentArray& Arguments)
{
    const int32_t iGiven = static_cast<int32_t>(Arguments.GetCount());
    Context* pContext = GetContext();
    // Too few arguments only logs a warning and the handlers still run; extra arguments pass
    // silently. For example, with a count of 2 and one argument given, it warns and dispatches.
    if (m_iArgumentCount >= 0 && iGiven < m_iArgumentCount && pContext)
        pContext->LogWarn("TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments",
                          m_strName.c_str(), iGiven, m_iArgumentCount);

    CBaseObject* pSource = nullptr;
    // A missing or null source argument leaves pSource null, so every bound handler is skipped and
    // only unbound ones run.
    if (m_iSourceIndex >= 0)
    {
        const CArgument* pArgument = Arguments.Get(static_cast<size_t>(m_iSourceIndex));
        if (pArgument && pArgument->IsObject())
            pSource = static_cast<const CArgumentObject*>(pArgument)->GetObject();
        else if (pArgument && !pArgument->IsNull())
            LASSERT(pArgument->IsObject());
    }
    // Keep the event's source alive while handlers run: one may destroy it.
    Strong<CBaseObject> pHoldSource(pSource);
    // Takes its own reference to the raw event pointer so the event outlives every handler call.
    Strong<CEvent> pHoldEvent(pEvent);
    // Room for the event plus the arguments: two arguments give three entries, with the event
    // first.
    CArgumentArray CallArguments(Arguments.GetCount() + 1);
    CallArguments.AddObject(pEvent);
    for (const CArgument* pArgument : Arguments)
        CallArguments.Add(pArgument);
    size_t uiRan = 0;
    m_Handlers.Dispatch(
        [&](CEventHandler& Handler)
        {
            // Bound handlers run only for their own source; unbound handlers run for every
            // trigger.
            if (Handler.m_bBound && Handler.m_pSource.Get() != pSource)
                return;
            ++uiRan;
            Handler.Execute(pEvent, m_strName.c_str(), CallArguments);
        });
    // True when at least one handler actually ran, not merely when handlers were registered.
    return uiRan != 0;
}

void CEventType::AddHandler(Strong<CEventHandler> pHandler)
{
    // The owner is read before the move empties pHandler.
    CResource* pResource = pHandler->m_pResource;
    m_Handlers.Add(std::move(pHandler), pResource);
}

size_t CEventType::RemoveHandlers(CResource* pResource)
{
    // A null resource removes every handler of this type.
    return pResource ? m_Handlers.RemoveOwner(pResource) : m_Handlers.RemoveAll();
}

size_t CEventType::RemoveHandlersWithSource(const CBaseObject* pSource, CResource* pResource)
{
    // A null resource instead matches handlers of any owner.
    if (!pSource)
        return 0;
    return m_Handlers.RemoveIf(
        [pSource, pResource](const CEventHandler& Handler, const CResource* pOwner)
        { return Handler.m_bBound && Handler.m_pSource.Get() == pSource && (!pResource || pOwner == pResource); });
}

CEventHandlers::~CEventHandlers()
{
    // Clears every type's handlers while the types still exist.
    for (auto& [uiKey, pType] : m_Types)
        pType->RemoveHandlers(nullptr);
}

CEventType* CEventHandlers::CreateEventType(const char* szName, const char* szDescription, int32_t iArgumentCount,
                                            bool bCanPreventDefault)
{
    if (!szName)
        return nullptr;
    // Types are keyed by the hash of the name, so a second name with the same hash is refused as a
    // duplicate and null is returned.
    const uint32_t uiKey = HashName(szName, true);
    if (m_Types.count(uiKey) != 0)
        return nullptr;
    auto pType = std::make_unique<CEventType>(this, uiKey, szName, szDescription, iArgumentCount, bCanPreventDefault);
    CEventType* pResult = pType.get();
    m_Types.emplace(uiKey, std::move(pType));
    return pResult;
}

// Looks up the same hash that CreateEventType stored, so the lookup only works for names hashed
// the same way.
CEventType* CEventHandlers::GetEventType(const char* szName) const
{
    if (!szName)
        return nullptr;
    auto it = m_Types.find(HashName(szName, true));
    return it == m_Types.end() ? nullptr : it->second.get();
}

size_t CEventHandlers::RemoveHandlers(CResource* pResource)
{
    // Sums the removals over all event types.
    size_t uiRemoved = 0;
    for (auto& [uiKey, pType] : m_Types)
        uiRemoved += pType->RemoveHandlers(pResource);
    return uiRemoved;
}

size_t CEventHandlers::RemoveHandlersWithSource(const CBaseObject* pSource, CResource* pResource)
{
    // Sums the matching removals over all event types.
    size_t uiRemoved = 0;
    for (auto& [uiKey, pType] : m_Types)
        uiRemoved += pType->RemoveHandlersWithSource(pSource, pResource);
    return uiRemoved;
}

} // namespace Lumen3D
