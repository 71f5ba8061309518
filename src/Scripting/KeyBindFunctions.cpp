// The script functions of key binds and the class "KeyEvent".
#include "Engine/Script/NativeState.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptFunctions.h"

namespace Lumen3D
{

namespace
{
// The user data of each function registered below is the resource manager, so it is cast back here
// to reach the shared key-bind table.
CKeyBinds* Binds(void* pUserData)
{
    return static_cast<CResourceMgr*>(pUserData)->GetKeyBinds();
}

// Script arguments are key code, key state and callback, then an optional boolean that lets the
// bind also run on repeated key reports. Any mismatch returns false and adds nothing.
bool FunctionBindKey(CNativeState* pState, int, void* pUserData)
{
    int32_t iKeyCode, iKeyState;
    if (!pState->CheckNumber(0, iKeyCode) || !pState->CheckNumber(1, iKeyState))
        return false;
    CFunction* pFunction = pState->CheckFunction(2);
    if (!pFunction)
        return false;
    bool bRepeat = false;
    if (pState->GetArgumentCount() > 3 && !pState->CheckBoolean(3, bRepeat))
        return false;
    // The bind belongs to the calling resource, so stopping that resource removes it along with
    // the resource's other binds.
    Strong<CKeyBind> pBind = Strong<CKeyBind>::Adopt(new CScriptKeyBind(pFunction));
    pBind->m_pResource = pState->m_pResource;
    pBind->m_iKeyCode = iKeyCode;
    pBind->m_iKeyState = iKeyState;
    pBind->m_bRepeat = bRepeat;
    Binds(pUserData)->AddBind(std::move(pBind));
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionUnbindKey(CNativeState* pState, int, void* pUserData)
{
    int32_t iKeyCode;
    if (!pState->CheckNumber(0, iKeyCode))
        return false;
    // Answers true when at least one bind on the key was removed. When the caller has a resource,
    // only that resource's binds are removed; without one, every bind on the key goes.
    pState->m_RVal.AddBoolean(Binds(pUserData)->RemoveBinds(iKeyCode, pState->m_pResource) != 0);
    return true;
}

bool FunctionUnbindAllKeys(CNativeState* pState, int, void* pUserData)
{
    // Without a resource there is nothing that is the caller's own.
    if (pState->m_pResource)
        Binds(pUserData)->RemoveBinds(pState->m_pResource);
    return true;
}

// Returns null when "this" is not an object of the KeyEvent class recorded at registration.
CKeyEvent* ThisKeyEvent(CNativeState* pState, void* pUserData)
{
    return pState->GetThisAs<CKeyEvent>(Binds(pUserData)->m_pKeyEventClass, "KeyEvent");
}

// Shared getter shape: resolve the event, then let Read put its value into the return list. A
// wrong "this" fails the call before Read runs.
template <typename F> bool KeyEventValue(CNativeState* pState, void* pUserData, F Read)
{
    CKeyEvent* pEvent = ThisKeyEvent(pState, pUserData);
    if (!pEvent)
        return false;
    Read(*pEvent, pState->m_RVal);
    return true;
}

bool FunctionPreventDefault(CNativeState* pState, int, void* pUserData)
{
    // The flag lives on the event object that Dispatch shares among all binds it runs for one
    // report, so binds run later see it.
    return KeyEventValue(pState, pUserData, [](CKeyEvent& Event, CReturnValue&) { Event.m_bDefaultPrevented = true; });
}

bool FunctionIsDefaultPrevented(CNativeState* pState, int, void* pUserData)
{
    return KeyEventValue(pState, pUserData,
                         [](CKeyEvent& Event, CReturnValue& R) { R.AddBoolean(Event.m_bDefaultPrevented); });
}

bool FunctionGetKeyCode(CNativeState* pState, int, void* pUserData)
{
    return KeyEventValue(pState, pUserData, [](CKeyEvent& Event, CReturnValue& R) { R.AddNumber(Event.m_iKeyCode); });
}

bool FunctionGetScanCode(CNativeState* pState, int, void* pUserData)
{
    return KeyEventValue(pState, pUserData, [](CKeyEvent& Event, CReturnValue& R) { R.AddNumber(Event.m_iScanCode); });
}

bool FunctionGetMod(CNativeState* pState, int, void* pUserData)
{
    // Modifiers are stored in 16 bits and widened to int32 for the script.
    return KeyEventValue(pState, pUserData,
                         [](CKeyEvent& Event, CReturnValue& R)
                         { R.AddNumber(static_cast<int32_t>(Event.m_usModifiers)); });
}

bool FunctionGetRepeat(CNativeState* pState, int, void* pUserData)
{
    return KeyEventValue(pState, pUserData,
                         [](CKeyEvent& Event, CReturnValue& R) { R.AddNumber(Event.m_iRepeatCount); });
}

bool FunctionGetDown(CNativeState* pState, int, void* pUserData)
{
    // The state goes back as the number 1 for a press and 0 for a release, not as a boolean.
    return KeyEventValue(pState, pUserData,
                         [](CKeyEvent& Event, CReturnValue& R)
                         { R.AddNumber(static_cast<int32_t>(Event.m_bDown ? 1 : 0)); });
}
} // namespace

void RegisterKeyBindFunctions(CResourceMgr* pManager)
{
    ReflectedNamespace* pRoot = pManager->GetScripting()->GetRoot();
    pRoot->RegisterFunction("bindKey", "iic", FunctionBindKey, pManager);
    pRoot->RegisterFunction("unbindKey", "i", FunctionUnbindKey, pManager);
    pRoot->RegisterFunction("unbindAllKeys", "", FunctionUnbindAllKeys, pManager);
    // The class pointer is stored in the key-bind table so Dispatch can give new events this class
    // and ThisKeyEvent can check against it. Registration must therefore come before any key
    // report is dispatched.
    ReflectedClass* pClass = pRoot->NewClass("KeyEvent", nullptr);
    pManager->GetKeyBinds()->m_pKeyEventClass = pClass;
    pClass->RegisterFunction("preventDefault", "t", FunctionPreventDefault, pManager);
    pClass->RegisterFunction("isDefaultPrevented", "t", FunctionIsDefaultPrevented, pManager);
    // Properties get a getter and no setter, so scripts can read them but not assign them.
    pClass->AddProperty(pManager, "keyCode", ARGUMENT_INTEGER, FunctionGetKeyCode, nullptr);
    pClass->AddProperty(pManager, "scanCode", ARGUMENT_INTEGER, FunctionGetScanCode, nullptr);
    pClass->AddProperty(pManager, "mod", ARGUMENT_INTEGER, FunctionGetMod, nullptr);
    pClass->AddProperty(pManager, "repeat", ARGUMENT_INTEGER, FunctionGetRepeat, nullptr);
    pClass->AddProperty(pManager, "down", ARGUMENT_INTEGER, FunctionGetDown, nullptr);
}

} // namespace Lumen3D
