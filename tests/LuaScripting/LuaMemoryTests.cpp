// Environments come and go with their resources. Making and destroying many
// of them, with scripts that build tables, closures, coroutines and native
// objects and hand functions to native code, must leave Lua's memory and the
// native objects where they were.
#include "LuaTestHost.h"

#include <lua.hpp>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using LuaMemory = LuaTest;

constexpr const char* RESOURCE_SCRIPT = R"(
    local things = {}
    for i = 1, 10 do
        things[i] = {probe = Probe(), position = Vec3(i, i, i), name = 'thing' .. i}
        things[i].probe.name = things[i].name
    end
    counter = function() local n = 0 return function() n = n + 1 return n end end
    test.call(function(t) return #t end, things)
    thread.create(function() thread.wait(10) end)
    kept = things
    string.extra = function() return kept end
)";

int LuaKilobytes(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return lua_gc(L, LUA_GCCOUNT, 0);
}

void RunResource(CLuaTestHost& Host)
{
    Strong<CScriptEnvironment> pEnvironment = Host.NewEnvironment("resource");
    ASSERT_TRUE(Host.Run(RESOURCE_SCRIPT, "resource.lua", pEnvironment.Get()));
    // The resource stops: its timers go, then its environment.
    Host.m_Timers.clear();
    pEnvironment->Destroy();
}

TEST_F(LuaMemory, AThousandEnvironmentsLeaveNothingBehind)
{
    lua_State* L = m_Host.State();
    // Rounds first until the registry has reached its working size: it grows with the number of
    // references alive between two collections and never shrinks, which is not a leak.
    for (int i = 0; i < 300; ++i)
        RunResource(m_Host);
    int iKilobytesBefore = LuaKilobytes(L);
    int iThingsBefore = CThing::s_iLive;
    for (int i = 0; i < 1000; ++i)
        RunResource(m_Host);
    int iKilobytesAfter = LuaKilobytes(L);
    EXPECT_EQ(CThing::s_iLive, iThingsBefore);
    EXPECT_EQ(CThing::s_iLive, 0);
    EXPECT_LE(iKilobytesAfter, iKilobytesBefore + 2) << "before " << iKilobytesBefore << " KB";
    RecordProperty("LuaKilobytesBefore", iKilobytesBefore);
    RecordProperty("LuaKilobytesAfter", iKilobytesAfter);
}

} // namespace
