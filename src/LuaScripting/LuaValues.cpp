// Value conversion. Tables are walked with raw access only, so no metamethod
// (and so no script code) runs while a native call converts its arguments.
// A table met again inside itself becomes undefined, nesting is cut at the
// depth the wire format allows, and one conversion visits a bounded number of
// values, so neither a table that contains itself nor a deep web of shared
// tables can make a native call hang.
#include "LuaValues.h"

#include "Engine/Objects/ObjectValue.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/Reflection.h"
#include "LuaFunctionValue.h"
#include "LuaObjects.h"
#include "LuaScripting/ArgumentLuaRef.h"
#include "LuaScripting/LuaFunction.h"
#include "LuaScripting/LuaScripting.h"

#include <cstdint>
#include <cstdio>
#include <lua.hpp>
#include <string_view>

namespace Lumen3D
{

namespace
{

// How many values one conversion from Lua may produce before the rest become undefined.
constexpr int MAX_CONVERTED_VALUES = 1 << 20;

struct SConversion
{
    CLuaScripting* m_pBinding;
    int m_iBudget;
    // The tables being converted, outermost first; entries from the current depth on are unused.
    const void* m_rgpOpenTables[ARGUMENT_MAX_DEPTH];

    bool IsOpen(const void* pTable, int iDepth) const
    {
        for (int i = 0; i < iDepth; ++i)
            if (m_rgpOpenTables[i] == pTable)
                return true;
        return false;
    }
};

// A vector or matrix handed to a script: an instance of its well-known class holding a copy.
template <typename T> void PushBoxed(CLuaScripting* pBinding, lua_State* L, eWellKnownClass eClass, const T& Value)
{
    CScripting* pScripting = pBinding->GetScripting();
    CBaseObject* pObject = Reflection::Construct(pScripting, pScripting->GetRoot()->GetWellKnownClass(eClass));
    if (pObject == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    if (auto* pBox = dynamic_cast<CObjectValue<T>*>(pObject))
        pBox->m_Value = Value;
    PushObject(pBinding, L, pObject);
    pObject->Release();
}

void Push(CLuaScripting* pBinding, lua_State* L, const CArgument* pValue, int iDepth)
{
    if (pValue == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    switch (pValue->GetType())
    {
    case ARGUMENT_BOOLEAN:
        lua_pushboolean(L, static_cast<const CArgumentBoolean*>(pValue)->m_bValue);
        break;
    case ARGUMENT_STRING:
    {
        const auto* pString = static_cast<const CArgumentString*>(pValue);
        lua_pushlstring(L, pString->GetData(), pString->GetLength());
        break;
    }
    case ARGUMENT_BYTES:
    {
        const auto* pBytes = static_cast<const CArgumentBytes*>(pValue);
        lua_pushlstring(L, pBytes->GetData(), pBytes->GetLength());
        break;
    }
    case ARGUMENT_INTEGER:
        lua_pushinteger(L, static_cast<const CArgumentInteger*>(pValue)->m_Value);
        break;
    case ARGUMENT_LONGINTEGER:
        lua_pushinteger(L, static_cast<const CArgumentLongInteger*>(pValue)->m_Value);
        break;
    case ARGUMENT_FLOAT:
        lua_pushnumber(L, static_cast<const CArgumentFloat*>(pValue)->m_Value);
        break;
    case ARGUMENT_DOUBLE:
        lua_pushnumber(L, static_cast<const CArgumentDouble*>(pValue)->m_Value);
        break;
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
        PushObject(pBinding, L, static_cast<const CArgumentObject*>(pValue)->GetObject());
        break;
    case ARGUMENT_VECTOR2D:
        PushBoxed(pBinding, L, WELLKNOWN_VEC2, static_cast<const CArgumentVector2D*>(pValue)->m_Value);
        break;
    case ARGUMENT_VECTOR3D:
        PushBoxed(pBinding, L, WELLKNOWN_VEC3, static_cast<const CArgumentVector3D*>(pValue)->m_Value);
        break;
    case ARGUMENT_MATRIX4X4:
        PushBoxed(pBinding, L, WELLKNOWN_MATRIX4X4, static_cast<const CArgumentMatrix4x4*>(pValue)->m_Value);
        break;
    case ARGUMENT_LUAREF:
        static_cast<const CArgumentLuaRef*>(pValue)->Push(L);
        break;
    case ARGUMENT_ARRAY:
    {
        const auto* pArray = static_cast<const CArgumentArray*>(pValue);
        if (iDepth >= ARGUMENT_MAX_DEPTH || !lua_checkstack(L, 3))
        {
            lua_pushnil(L);
            break;
        }
        lua_createtable(L, static_cast<int>(pArray->GetCount()), 0);
        lua_Integer iKey = 0;
        for (const CArgument* pElement : *pArray)
        {
            Push(pBinding, L, pElement, iDepth + 1);
            lua_rawseti(L, -2, ++iKey);
        }
        break;
    }
    case ARGUMENT_MAP:
    {
        const auto* pMap = static_cast<const CArgumentMap*>(pValue);
        if (iDepth >= ARGUMENT_MAX_DEPTH || !lua_checkstack(L, 3))
        {
            lua_pushnil(L);
            break;
        }
        lua_createtable(L, 0, static_cast<int>(pMap->GetCount()));
        for (const auto& Entry : *pMap)
        {
            lua_pushlstring(L, Entry.first.data(), Entry.first.size());
            Push(pBinding, L, Entry.second, iDepth + 1);
            lua_rawset(L, -3);
        }
        break;
    }
    case ARGUMENT_FUNCTION:
        PushFunctionValue(pBinding, L, static_cast<const CArgumentFunction*>(pValue)->GetFunction());
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

CArgument* Convert(SConversion& Conversion, lua_State* L, int iIndex, int iDepth);

constexpr size_t NUMBER_TEXT_SIZE = 64;

// A number key's text as Lua's tostring writes it ("2", "2.5", "1e+100"), made here rather than by
// lua_tolstring: that allocates a Lua string, and an allocation can run finalisers whose errors
// would unwind through the native call in progress. A float key with an integer value has
// already become an integer key in the table, so the ".0" tostring adds to such floats never
// applies here.
std::string_view NumberToText(lua_State* L, int iIndex, char (&szText)[NUMBER_TEXT_SIZE])
{
    int iLength;
    if (lua_isinteger(L, iIndex))
        iLength = snprintf(szText, sizeof(szText), LUA_INTEGER_FMT, static_cast<LUAI_UACINT>(lua_tointeger(L, iIndex)));
    else
        iLength =
            snprintf(szText, sizeof(szText), LUA_NUMBER_FMT, static_cast<LUAI_UACNUMBER>(lua_tonumber(L, iIndex)));
    return std::string_view(szText, iLength > 0 ? static_cast<size_t>(iLength) : 0);
}

CArgument* ConvertTable(SConversion& Conversion, lua_State* L, int iIndex, int iDepth)
{
    const void* pTable = lua_topointer(L, iIndex);
    if (iDepth >= ARGUMENT_MAX_DEPTH || Conversion.IsOpen(pTable, iDepth) || !lua_checkstack(L, 4))
        return CArgument::Create(ARGUMENT_UNDEFINED);
    Conversion.m_rgpOpenTables[iDepth] = pTable;
    size_t uiLength = lua_rawlen(L, iIndex);
    if (uiLength >= 1)
    {
        auto* pArray = new CArgumentArray(uiLength);
        for (size_t i = 1; i <= uiLength; ++i)
        {
            lua_rawgeti(L, iIndex, static_cast<lua_Integer>(i));
            pArray->Append(Convert(Conversion, L, -1, iDepth + 1));
            lua_pop(L, 1);
        }
        return pArray;
    }
    auto* pMap = new CArgumentMap();
    lua_pushnil(L);
    while (lua_next(L, iIndex) != 0)
    {
        int iKeyType = lua_type(L, -2);
        // Only strings and numbers have a string form; other keys are left out.
        if (iKeyType == LUA_TSTRING)
        {
            size_t uiKeyLength;
            const char* pKey = lua_tolstring(L, -2, &uiKeyLength);
            pMap->Set(std::string_view(pKey, uiKeyLength), Convert(Conversion, L, -1, iDepth + 1));
        }
        else if (iKeyType == LUA_TNUMBER)
        {
            char szKey[NUMBER_TEXT_SIZE];
            pMap->Set(NumberToText(L, -2, szKey), Convert(Conversion, L, -1, iDepth + 1));
        }
        lua_pop(L, 1);
    }
    return pMap;
}

CArgument* ConvertFunction(CLuaScripting* pBinding, lua_State* L, int iIndex)
{
    // A function value that came from native code goes back as the same callable.
    if (CFunction* pFunction = ToFunctionValue(L, iIndex))
        return new CArgumentFunction(pFunction);
    auto* pFunction = new CLuaFunction(L, iIndex, pBinding->GetCurrentEnvironment());
    auto* pValue = new CArgumentFunction(pFunction);
    pFunction->Release();
    return pValue;
}

// Values that need no walk and no conversion context; null for tables.
CArgument* ConvertLeaf(CLuaScripting* pBinding, lua_State* L, int iIndex, int iType)
{
    switch (iType)
    {
    case LUA_TNIL:
    case LUA_TNONE:
        return CArgument::Create(ARGUMENT_NIL);
    case LUA_TBOOLEAN:
        return new CArgumentBoolean(lua_toboolean(L, iIndex) != 0);
    case LUA_TLIGHTUSERDATA:
        return CArgument::Create(ARGUMENT_UNDEFINED);
    case LUA_TNUMBER:
        if (lua_isinteger(L, iIndex))
        {
            lua_Integer iValue = lua_tointegerx(L, iIndex, nullptr);
            // 2147483647 itself travels as a long integer, as it always has.
            if (iValue >= INT32_MIN && iValue < INT32_MAX)
                return new CArgumentInteger(static_cast<int32_t>(iValue));
            return new CArgumentLongInteger(static_cast<int64_t>(iValue));
        }
        return new CArgumentDouble(lua_tonumberx(L, iIndex, nullptr));
    case LUA_TSTRING:
    {
        size_t uiLength;
        const char* pData = lua_tolstring(L, iIndex, &uiLength);
        return new CArgumentString(pData, uiLength);
    }
    case LUA_TTABLE:
        return nullptr;
    case LUA_TFUNCTION:
        return ConvertFunction(pBinding, L, lua_absindex(L, iIndex));
    case LUA_TUSERDATA:
    {
        // Other userdata (the io library's files) have no script value.
        CBaseObject* pObject = ToObject(L, iIndex);
        if (pObject == nullptr)
            return CArgument::Create(ARGUMENT_NIL);
        return Reflection::ToArgument(pObject, pBinding->GetScripting());
    }
    default:
        return new CArgumentLuaRef(L, iIndex);
    }
}

CArgument* Convert(SConversion& Conversion, lua_State* L, int iIndex, int iDepth)
{
    if (--Conversion.m_iBudget < 0)
        return CArgument::Create(ARGUMENT_UNDEFINED);
    if (CArgument* pValue = ConvertLeaf(Conversion.m_pBinding, L, iIndex, lua_type(L, iIndex)))
        return pValue;
    return ConvertTable(Conversion, L, lua_absindex(L, iIndex), iDepth);
}

} // namespace

void PushArgument(CLuaScripting* pBinding, lua_State* L, const CArgument* pValue)
{
    Push(pBinding, L, pValue, 0);
}

CArgument* ToArgument(CLuaScripting* pBinding, lua_State* L, int iIndex)
{
    // Integers are the most common argument; they take the shortest way.
    if (lua_isinteger(L, iIndex))
        return ConvertLeaf(pBinding, L, iIndex, LUA_TNUMBER);
    // Most other arguments are not tables either; they need no conversion context.
    int iType = lua_type(L, iIndex);
    if (iType != LUA_TTABLE)
        return ConvertLeaf(pBinding, L, iIndex, iType);
    SConversion Conversion;
    Conversion.m_pBinding = pBinding;
    Conversion.m_iBudget = MAX_CONVERTED_VALUES - 1;
    return ConvertTable(Conversion, L, lua_absindex(L, iIndex), 0);
}

bool PushScalar(lua_State* L, const CArgument* pValue)
{
    switch (pValue->GetType())
    {
    case ARGUMENT_NIL:
    case ARGUMENT_UNDEFINED:
        lua_pushnil(L);
        return true;
    case ARGUMENT_BOOLEAN:
        lua_pushboolean(L, static_cast<const CArgumentBoolean*>(pValue)->m_bValue);
        return true;
    case ARGUMENT_INTEGER:
        lua_pushinteger(L, static_cast<const CArgumentInteger*>(pValue)->m_Value);
        return true;
    case ARGUMENT_LONGINTEGER:
        lua_pushinteger(L, static_cast<const CArgumentLongInteger*>(pValue)->m_Value);
        return true;
    case ARGUMENT_FLOAT:
        lua_pushnumber(L, static_cast<const CArgumentFloat*>(pValue)->m_Value);
        return true;
    case ARGUMENT_DOUBLE:
        lua_pushnumber(L, static_cast<const CArgumentDouble*>(pValue)->m_Value);
        return true;
    default:
        return false;
    }
}

} // namespace Lumen3D
