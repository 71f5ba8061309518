// Key binds: adding, removing and dispatching a client's key report.
#include "Scripting/KeyBinds.h"

#include "Engine/Script/ArgumentArray.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/ScriptCall.h"

namespace Lumen3D
{

// The event always comes first. The caller follows only when the owning table asks for it, hence
// room for two arguments.
void CScriptKeyBind::Execute(CNetMachine* pCaller, CKeyEvent* pEvent)
{
    CArgumentArray Arguments(2);
    Arguments.AddObject(pEvent);
    if (m_pOwner && m_pOwner->m_bPassCaller)
        Arguments.AddObject(pCaller);
    CallScriptFunction(m_pFunction.Get(), Arguments, m_pResource, SCRIPT_TIMING_EVENTS);
}

void CKeyBinds::AddBind(Strong<CKeyBind> pBind)
{
    // Key code and resource are copied out before pBind is handed over with std::move, so nothing
    // reads them through a moved-from pointer.
    pBind->m_pOwner = this;
    const int32_t iKeyCode = pBind->m_iKeyCode;
    CResource* pResource = pBind->m_pResource;
    m_Binds.Add(iKeyCode, std::move(pBind), pResource);
}

size_t CKeyBinds::RemoveBinds(int32_t iKeyCode, CResource* pResource)
{
    // With no resource, every bind on the key is removed, whoever owns it.
    if (!pResource)
        return m_Binds.RemoveKey(iKeyCode);
    return m_Binds.RemoveIf(iKeyCode,
                            [pResource](const CKeyBind&, const CResource* pOwner) { return pOwner == pResource; });
}

size_t CKeyBinds::RemoveBinds(CResource* pResource)
{
    return pResource ? m_Binds.RemoveOwner(pResource) : m_Binds.RemoveAll();
}

size_t CKeyBinds::Dispatch(CNetMachine* pCaller, bool bDown, int32_t iScanCode, int32_t iKeyCode, uint16_t usModifiers,
                           int32_t iRepeatCount)
{
    // One event object is shared by all matching binds, so a preventDefault from one bind is
    // visible to the binds run after it.
    Strong<CKeyEvent> pEvent = Strong<CKeyEvent>::Adopt(new CKeyEvent());
    pEvent->SetReflectedClass(m_pKeyEventClass);
    pEvent->m_bDown = bDown;
    pEvent->m_iScanCode = iScanCode;
    pEvent->m_iKeyCode = iKeyCode;
    pEvent->m_usModifiers = usModifiers;
    pEvent->m_iRepeatCount = iRepeatCount;
    size_t uiRan = 0;
    m_Binds.Dispatch(iKeyCode,
                     [&](CKeyBind& Bind)
                     {
                         // Key state 2 takes both press and release, 1 only press and 0 only
                         // release. Example: a bind with state 1 and no repeat flag ignores a
                         // press with repeat count 3, but runs for the first press with count 0.
                         if (!Bind.m_bRepeat && iRepeatCount != 0)
                             return;
                         const bool bTakes = Bind.m_iKeyState == 2 || (Bind.m_iKeyState == 1 && bDown) ||
                                             (Bind.m_iKeyState == 0 && !bDown);
                         if (!bTakes)
                             return;
                         ++uiRan;
                         Bind.Execute(pCaller, pEvent.Get());
                     });
    // Counts the binds that actually ran, not the binds registered on the key.
    return uiRan;
}

} // namespace Lumen3D
