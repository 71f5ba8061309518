// CScriptReference: the Lua attachment of a native object. It remembers the
// object's live userdata through a one-entry table whose key and value are the
// userdata and whose metatable makes both weak, so the object can find its
// userdata without keeping it alive. The entry vanishes as soon as the
// collector condemns the userdata (weak values are cleared before finalisers
// run), so a push never revives a userdata whose finaliser is pending.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "LuaScripting/LuaStrongReference.h"

namespace Lumen3D
{

class CScriptReference final : public IUserData
{
public:
    explicit CScriptReference(CBaseObject* pObject) : m_pObject(pObject) {}
    /// The object is going: a userdata that still refers to it is cut loose.
    ~CScriptReference() override;

    /// Pushes the object's live userdata and answers true; answers false (nothing pushed) when it has none.
    bool PushUserdata(lua_State* L);
    /// Makes the userdata at the index the object's one.
    void SetUserdata(lua_State* L, int iIndex, int iWeakMetatable);
    /// The userdata at the index has been finalised; forgets it when it is the one remembered here.
    void ForgetUserdata(lua_State* L, int iIndex);

private:
    CBaseObject* m_pObject;
    CLuaStrongReference m_Lookup;
};

} // namespace Lumen3D
