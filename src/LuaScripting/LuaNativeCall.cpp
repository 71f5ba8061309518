// Native calls from Lua through the call state. Arguments of a short call live
// inside the argument array and the values come from the script values' block
// cache, so a call with a few arguments makes no heap allocation.
#include "LuaNativeCall.h"

#include "Engine/Core/Assert.h"
#include "Engine/Core/Error.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ScriptFunction.h"
#include "LuaObjects.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaValues.h"

#include <lua.hpp>

namespace Lumen3D
{

namespace
{

// Every C++ object of the call lives here. A result Lua holds without allocating is pushed here
// (iPushed 1); any other first result is answered with one reference, to be pushed once this
// frame is gone, since pushing it may raise a memory error.
CArgument* RunNative(CLuaScripting* pBinding, lua_State* L, const ScriptFunction& Function, void* pUserData,
                     int iThisIndex, int iFirst, int iLast, bool& bResult, int& iPushed)
{
    int iCount = iLast >= iFirst ? iLast - iFirst + 1 : 0;
    CArgumentArray Arguments;
    if (iCount > static_cast<int>(CArgumentArray::INLINE_CAPACITY))
        Arguments.Reserve(static_cast<size_t>(iCount));
    for (int i = iFirst; i <= iLast; ++i)
        Arguments.Append(ToArgument(pBinding, L, i));

    CLuaScriptEnvironment* pEnvironment = pBinding->GetCurrentEnvironment();
    CBaseObject* pThis = iThisIndex > 0 ? ToObject(L, iThisIndex) : nullptr;
    CNativeState State(pBinding->GetScripting(), pEnvironment ? pEnvironment->m_pResource : nullptr, &Arguments, pThis);
    bResult = Function.Call(&State, iCount, pUserData);
    LASSERT(bResult != State.m_bHasError);
    if (!bResult)
        return nullptr;
    CArgument* pReturn = State.GetReturnArgument();
    if (pReturn == nullptr)
        return nullptr;
    if (PushScalar(L, pReturn))
    {
        iPushed = 1;
        return nullptr;
    }
    pReturn->AddRef();
    return pReturn;
}

} // namespace

int CallNative(lua_State* L, const ScriptFunction& Function, void* pUserData, int iThisIndex, int iFirst, int iLast)
{
    CLuaScripting* pBinding = CLuaScripting::FromState(L);
    bool bResult = false;
    int iPushed = 0;
    CArgument* pReturn = RunNative(pBinding, L, Function, pUserData, iThisIndex, iFirst, iLast, bResult, iPushed);
    if (!bResult)
    {
        lua_pushstring(L, GetLastErrorText());
        return -1;
    }
    if (pReturn == nullptr)
        return iPushed;
    PushArgument(pBinding, L, pReturn);
    pReturn->Release();
    return 1;
}

} // namespace Lumen3D
