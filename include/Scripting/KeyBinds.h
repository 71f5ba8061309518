// CKeyBinds: the key binds of every resource by key code. They sit in a CHandlerTable,
// so a bind may unbind itself or others, bind new keys, or stop its resource while a
// report is dispatched.
#pragma once

#include "Engine/Objects/HandlerTable.h"
#include "Scripting/KeyBind.h"

#include <cstddef>

namespace Lumen3D
{

class ReflectedClass;

class CKeyBinds
{
public:
    CKeyBinds() = default;
    ~CKeyBinds() { m_Binds.RemoveAll(); }
    CKeyBinds(const CKeyBinds&) = delete;
    CKeyBinds& operator=(const CKeyBinds&) = delete;

    /// Adds a bind under its key code, owned by its m_pResource.
    void AddBind(Strong<CKeyBind> pBind);
    /// Removes the binds of a key code added by the resource (every bind of the key for a null resource).
    size_t RemoveBinds(int32_t iKeyCode, CResource* pResource);
    /// Removes every bind of a resource; a null resource removes every bind.
    size_t RemoveBinds(CResource* pResource);
    /// Hands a client's key report to the binds of its key that take it; returns how many ran.
    size_t Dispatch(CNetMachine* pCaller, bool bDown, int32_t iScanCode, int32_t iKeyCode, uint16_t usModifiers,
                    int32_t iRepeatCount);

    /// Script binds receive the client as a second argument when set.
    bool m_bPassCaller = false;
    /// The class "KeyEvent".
    ReflectedClass* m_pKeyEventClass = nullptr;

private:
    CHandlerTable<int32_t, CKeyBind, CResource> m_Binds;
};

} // namespace Lumen3D
