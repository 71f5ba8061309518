// Calling function values from Lua. As with reflection.call, the callee
// reports its own failure where it happens; the Lua caller only misses the
// result.
#include "LuaFunctionValue.h"

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaValues.h"

#include <lua.hpp>
#include <utility>

namespace Lumen3D
{

namespace
{

SLuaFunctionBlock* ToBlock(lua_State* L, int iIndex)
{
    // Only a userdata of exactly the block's size whose magic matches counts as a block; any other
    // value answers null.
    if (lua_type(L, iIndex) != LUA_TUSERDATA || lua_rawlen(L, iIndex) != sizeof(SLuaFunctionBlock))
        return nullptr;
    auto* pBlock = static_cast<SLuaFunctionBlock*>(lua_touserdata(L, iIndex));
    return pBlock->m_uiMagic == SLuaFunctionBlock::MAGIC ? pBlock : nullptr;
}

// Every C++ object of the call lives here; answers the first result (one reference) or null.
CArgument* RunFunction(CLuaScripting* pBinding, lua_State* L, CFunction* pFunction)
{
    // The closure's block is an upvalue, not a stack slot, so every stack value is an argument.
    int iCount = lua_gettop(L);
    CArgumentArray Arguments;
    if (iCount > static_cast<int>(CArgumentArray::INLINE_CAPACITY))
        Arguments.Reserve(static_cast<size_t>(iCount));
    for (int i = 1; i <= iCount; ++i)
        Arguments.Append(ToArgument(pBinding, L, i));
    CReturnValue Results;
    // Keeps the callable alive for the call even if the block's own reference is released while it
    // runs.
    Strong<CFunction> pKeepAlive(pFunction);
    pFunction->Call(Arguments, &Results);
    CArgument* pResult = Results.Get(0);
    // The added reference is the one handed to the caller, kept past the end of Results.
    if (pResult)
        pResult->AddRef();
    return pResult;
}

int CallFunctionValue(lua_State* L)
{
    SLuaFunctionBlock* pBlock = ToBlock(L, lua_upvalueindex(1));
    // A missing or already finalised block gives no result and raises no error.
    if (pBlock == nullptr || pBlock->m_pFunction == nullptr)
        return 0;
    CLuaScripting* pBinding = CLuaScripting::FromState(L);
    CArgument* pResult = RunFunction(pBinding, L, pBlock->m_pFunction);
    if (pResult == nullptr)
        return 0;
    PushArgument(pBinding, L, pResult);
    pResult->Release();
    return 1;
}

} // namespace

void PushFunctionValue(CLuaScripting* pBinding, lua_State* L, CFunction* pFunction)
{
    if (pFunction == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    // The block gets its magic and a null callable before the finalising metatable, so a finaliser
    // always sees a valid record; the reference is taken only after.
    auto* pBlock = static_cast<SLuaFunctionBlock*>(lua_newuserdata(L, sizeof(SLuaFunctionBlock)));
    pBlock->m_uiMagic = SLuaFunctionBlock::MAGIC;
    pBlock->m_pFunction = nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, pBinding->GetFunctionMetatable());
    lua_setmetatable(L, -2);
    pBlock->m_pFunction = pFunction;
    pFunction->AddRef();
    // The closure takes the block from the stack as its upvalue 1.
    lua_pushcclosure(L, CallFunctionValue, 1);
}

CFunction* ToFunctionValue(lua_State* L, int iIndex)
{
    // lua_getupvalue pushes the upvalue, which is popped below after the check.
    if (lua_tocfunction(L, iIndex) != CallFunctionValue || !lua_getupvalue(L, iIndex, 1))
        return nullptr;
    SLuaFunctionBlock* pBlock = ToBlock(L, -1);
    lua_pop(L, 1);
    return pBlock ? pBlock->m_pFunction : nullptr;
}

int FunctionValueFinalise(lua_State* L)
{
    SLuaFunctionBlock* pBlock = ToBlock(L, 1);
    // The pointer is cleared before Release, so a later finalise or call sees null and releases
    // nothing twice.
    if (pBlock && pBlock->m_pFunction)
        std::exchange(pBlock->m_pFunction, nullptr)->Release();
    return 0;
}

} // namespace Lumen3D
