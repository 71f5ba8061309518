// CLuaScriptEnvironment: one resource's Lua scripts. Each environment has its
// own global table with copies of the standard libraries, the published
// reflection tree and the thread library, so resources cannot see or change
// each other's globals.
#pragma once

#include "Engine/Script/Scripting.h"
#include "LuaScripting/LuaStrongReference.h"

namespace Lumen3D
{

class CLuaScripting;

class CLuaScriptEnvironment final : public CScriptEnvironment
{
public:
    CLuaScriptEnvironment(CLuaScripting* pBinding, const char* szName);
    ~CLuaScriptEnvironment() override;

    /// Builds the global table; false when the state is gone.
    bool Create();
    /// Releases the global table; the scripts' globals go with the next collection.
    void Destroy() override;
    /// Compiles the stream as a text chunk and runs it with this environment's globals;
    /// errors are logged as "SCRIPT ERROR: ..." and answered with false.
    bool DoFile(Stream* pStream, const char* szChunkName) override;

    /// Pushes the global table onto L (nil once destroyed).
    void PushGlobals(lua_State* L) const { m_Globals.Push(L); }
    bool IsAlive() const { return m_Globals.IsSet(); }
    CLuaScripting* GetBinding() const { return m_pBinding; }
    const char* GetName() const { return m_szName; }

private:
    static constexpr size_t NAME_SIZE = 64;

    CLuaScripting* m_pBinding;
    CLuaStrongReference m_Globals;
    char m_szName[NAME_SIZE];
};

} // namespace Lumen3D
