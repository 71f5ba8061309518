// CKeyBind: what runs when a client reports a key, for one key code and key state
// (0 up, 1 down, 2 both), optionally also for repeated key-down reports; and
// CKeyEvent (class "KeyEvent"), the report handed to the binds.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"

#include <cstdint>

namespace Lumen3D
{

class CKeyBinds;
class CNetMachine;
class CResource;

class CKeyEvent final : public CBaseObject
{
public:
    bool m_bDefaultPrevented = false;
    int32_t m_iScanCode = 0;
    int32_t m_iKeyCode = 0;
    uint16_t m_usModifiers = 0;
    int32_t m_iRepeatCount = 0;
    bool m_bDown = false;
};

class CKeyBind : public CRefCounted
{
public:
    /// Runs the bind for a client's key report.
    virtual void Execute(CNetMachine* pCaller, CKeyEvent* pEvent) = 0;

    CKeyBinds* m_pOwner = nullptr;
    CResource* m_pResource = nullptr;
    int32_t m_iKeyCode = 0;
    int32_t m_iKeyState = 1;
    bool m_bRepeat = false;
};

class CScriptKeyBind final : public CKeyBind
{
public:
    explicit CScriptKeyBind(CFunction* pFunction) : m_pFunction(pFunction) {}

    /// Calls the function with the key event and, when the owner passes callers, the client.
    void Execute(CNetMachine* pCaller, CKeyEvent* pEvent) override;

    Strong<CFunction> m_pFunction;
};

} // namespace Lumen3D
