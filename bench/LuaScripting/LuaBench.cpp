// Native calls from Lua through the binding against bare lua_CFunctions doing
// the same work: toColour(r, g, b, a), and a Vec3's length property and
// dotProduct method. Each benchmark iteration runs a Lua loop of CALLS_PER_RUN
// calls, so the time per call is what the "per call" counter shows. C++ heap
// allocations per call are counted too: the binding's call path is meant to
// make none for a few arguments.
#include "../Support/CountedAllocations.h"
#include "Engine/Script/ScriptLibrary.h"
#include "LuaLoopHost.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <new>

using LumenBench::g_uiAllocations;

using namespace Lumen3D;
using namespace LumenBench;

namespace
{

// The loops, one per benchmark; each takes the number of calls to make.
constexpr const char* BENCH_SCRIPT = R"(
    local loops = {}
    loops.toColour = function(n)
        local f = toColour
        for i = 1, n do f(1, 2, 3, 4) end
    end
    loops.toColourBare = function(n)
        local f = toColourBare
        for i = 1, n do f(1, 2, 3, 4) end
    end
    loops.length = function(n)
        local v = Vec3(1, 2, 3)
        for i = 1, n do local l = v.length end
    end
    loops.lengthBare = function(n)
        local v = Vec3Bare(1, 2, 3)
        for i = 1, n do local l = v.length end
    end
    loops.dotProduct = function(n)
        local v, w = Vec3(1, 2, 3), Vec3(4, 5, 6)
        for i = 1, n do v:dotProduct(w) end
    end
    loops.dotProductBare = function(n)
        local v, w = Vec3Bare(1, 2, 3), Vec3Bare(4, 5, 6)
        for i = 1, n do v:dotProduct(w) end
    end
    loops.emptyLoop = function(n)
        for i = 1, n do end
    end
    for name, loop in pairs(loops) do bench.keep(name, loop) end
)";

// toColour as a hand-written binding would do it.
int ToColourBare(lua_State* L)
{
    lua_Integer r = luaL_checkinteger(L, 1), g = luaL_checkinteger(L, 2), b = luaL_checkinteger(L, 3);
    lua_Integer a = lua_gettop(L) >= 4 ? luaL_checkinteger(L, 4) : 255;
    uint32_t uiColour =
        (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
    lua_pushinteger(L, static_cast<int32_t>(uiColour));
    return 1;
}

constexpr const char* BARE_VEC3 = "Vec3Bare";

float* CheckBareVec3(lua_State* L, int iIndex)
{
    return static_cast<float*>(luaL_checkudata(L, iIndex, BARE_VEC3));
}

int BareDotProduct(lua_State* L)
{
    const float* v = CheckBareVec3(L, 1);
    const float* w = CheckBareVec3(L, 2);
    lua_pushnumber(L, v[0] * w[0] + v[1] * w[1] + v[2] * w[2]);
    return 1;
}

// A C __index as the binding has one: a property computed, a method handed out.
int BareVec3Index(lua_State* L)
{
    const float* v = CheckBareVec3(L, 1);
    const char* szKey = luaL_checkstring(L, 2);
    if (strcmp(szKey, "length") == 0)
        lua_pushnumber(L, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    else if (strcmp(szKey, "dotProduct") == 0)
        lua_pushcfunction(L, BareDotProduct);
    else
        lua_pushnil(L);
    return 1;
}

int NewBareVec3(lua_State* L)
{
    auto* v = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(luaL_optnumber(L, i + 1, 0));
    luaL_setmetatable(L, BARE_VEC3);
    return 1;
}

class CBenchHost
{
public:
    CBenchHost()
    {
        RegisterLibraryFunctions(&m_Scripting);
        RegisterReflectionFunctions(&m_Scripting);
        RegisterLibraryClasses(&m_Scripting);
        m_pLoops = std::make_unique<CLuaLoopHost>(&m_Scripting);

        lua_State* L = m_pLoops->GetBinding()->GetState();
        luaL_newmetatable(L, BARE_VEC3);
        lua_pushcfunction(L, BareVec3Index);
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        m_pLoops->GetEnvironment()->PushGlobals(L);
        lua_pushcfunction(L, ToColourBare);
        lua_setfield(L, -2, "toColourBare");
        lua_pushcfunction(L, NewBareVec3);
        lua_setfield(L, -2, "Vec3Bare");
        lua_pop(L, 1);
        m_pLoops->Run(BENCH_SCRIPT);
    }

    CFunction* GetLoop(const char* szName) const { return m_pLoops->GetLoop(szName); }

private:
    CScripting m_Scripting;
    std::unique_ptr<CLuaLoopHost> m_pLoops;
};

CBenchHost& Host()
{
    static CBenchHost s_Host;
    return s_Host;
}

void RunLoop(benchmark::State& State, const char* szLoop)
{
    LumenBench::RunLoop(State, Host().GetLoop(szLoop), &g_uiAllocations);
}

void BM_LuaEmptyLoop(benchmark::State& State)
{
    RunLoop(State, "emptyLoop");
}
BENCHMARK(BM_LuaEmptyLoop);

void BM_LuaToColour(benchmark::State& State)
{
    RunLoop(State, "toColour");
}
BENCHMARK(BM_LuaToColour);

void BM_LuaToColourBare(benchmark::State& State)
{
    RunLoop(State, "toColourBare");
}
BENCHMARK(BM_LuaToColourBare);

void BM_LuaVec3Length(benchmark::State& State)
{
    RunLoop(State, "length");
}
BENCHMARK(BM_LuaVec3Length);

void BM_LuaVec3LengthBare(benchmark::State& State)
{
    RunLoop(State, "lengthBare");
}
BENCHMARK(BM_LuaVec3LengthBare);

void BM_LuaVec3DotProduct(benchmark::State& State)
{
    RunLoop(State, "dotProduct");
}
BENCHMARK(BM_LuaVec3DotProduct);

void BM_LuaVec3DotProductBare(benchmark::State& State)
{
    RunLoop(State, "dotProductBare");
}
BENCHMARK(BM_LuaVec3DotProductBare);

} // namespace

BENCHMARK_MAIN();
