// Native objects in Lua. An object reaches Lua as a full userdata that holds a
// strong reference to it and has its class table as metatable. The object's
// Lua attachment finds that userdata again while it lives, so an object has
// one identity in Lua; once the userdata is collected the object lives on and
// a later push makes a new userdata.
#pragma once

#include <cstdint>

struct lua_State;

namespace Lumen3D
{

class CBaseObject;
class CLuaScripting;

/// The memory of an object's userdata. Lua frees it without running destructors, so it is a plain record.
struct SLuaObjectBlock
{
    /// Tells the binding's blocks from other userdata of the same size (the io library's files).
    static constexpr uint64_t MAGIC = 0x4C75614F626A6563ull;

    uint64_t m_uiMagic;
    /// One strong reference; null once the userdata has been finalised.
    CBaseObject* m_pObject;
};

/// The object held by a published object's userdata at the index; null for any other value.
CBaseObject* ToObject(lua_State* L, int iIndex);
/// Pushes the object's userdata (nil for null), making one when it has none alive.
void PushObject(CLuaScripting* pBinding, lua_State* L, CBaseObject* pObject);

/// "__gc" of every class table (upvalue: the class name): drops the userdata's reference.
int ObjectFinalise(lua_State* L);
/// "is_a" (object, class table): whether the object's class is that class or derives from it.
int ObjectIsA(lua_State* L);

} // namespace Lumen3D
