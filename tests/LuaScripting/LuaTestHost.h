// The host the Lua binding tests run scripts in: the shared test API (see
// Support/ScriptTestHost.h) published into a Lua binding, with Lua's state at hand.
#pragma once

#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Support/ScriptTestHost.h"

namespace LumenTest
{

class CLuaTestHost : public TScriptTestHost<Lumen3D::CLuaScripting>
{
public:
    CLuaTestHost() : TScriptTestHost("test.lua") { Open(); }

    lua_State* State() const { return m_pBinding->GetState(); }
};

/// Base of the test suites: a fresh host per test.
class LuaTest : public testing::Test
{
protected:
    CLuaTestHost m_Host;
};

} // namespace LumenTest
