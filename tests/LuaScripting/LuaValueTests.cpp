// Values crossing between Lua and native code, both ways: which script value
// kind each Lua value becomes (and back), exact bytes of strings, tables as
// arrays and maps, boxed vectors and matrices, functions and Lua references
// that come back as themselves, and tables no conversion should choke on.
#include "Engine/Objects/ObjectValue.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeFunction.h"
#include "LuaTestHost.h"

#include <cmath>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using LuaValues = LuaTest;

struct SLuaToNative
{
    const char* m_szExpression;
    uint8_t m_ucType;
};

TEST_F(LuaValues, LuaValuesBecomeTheScriptValueKindsOfTheirType)
{
    const SLuaToNative Cases[] = {
        {"nil", ARGUMENT_NIL},
        {"true", ARGUMENT_BOOLEAN},
        {"2147483646", ARGUMENT_INTEGER},
        {"2147483647", ARGUMENT_LONGINTEGER},
        {"-2147483648", ARGUMENT_INTEGER},
        {"-2147483649", ARGUMENT_LONGINTEGER},
        {"1.0", ARGUMENT_DOUBLE},
        {"'text'", ARGUMENT_STRING},
        {"{1, 2, x = 3}", ARGUMENT_ARRAY},
        {"{x = 3}", ARGUMENT_MAP},
        {"{}", ARGUMENT_MAP},
        {"function() end", ARGUMENT_FUNCTION},
        {"coroutine.create(function() end)", ARGUMENT_LUAREF},
        {"Vec2(1, 2)", ARGUMENT_VECTOR2D},
        {"Vec3(1, 2, 3)", ARGUMENT_VECTOR3D},
        {"Matrix4x4()", ARGUMENT_MATRIX4X4},
        {"Probe()", ARGUMENT_OBJECT},
        {"io.stdout", ARGUMENT_NIL},
    };
    for (const SLuaToNative& Case : Cases)
    {
        const CArgument* pValue = m_Host.Evaluate(Case.m_szExpression);
        ASSERT_NE(pValue, nullptr) << Case.m_szExpression;
        EXPECT_EQ(pValue->GetType(), Case.m_ucType) << Case.m_szExpression;
    }
}

TEST_F(LuaValues, NumbersAndStringsKeepTheirExactValues)
{
    ASSERT_TRUE(m_Host.Run("test.capture(2147483647, -7, 0.1, 'a\\0b', 1 << 40)"));
    int64_t iLong = 0;
    m_Host.Captured(0)->ToNumber(iLong);
    EXPECT_EQ(iLong, 2147483647);
    int32_t iSmall = 0;
    m_Host.Captured(1)->ToNumber(iSmall);
    EXPECT_EQ(iSmall, -7);
    EXPECT_EQ(static_cast<const CArgumentDouble*>(m_Host.Captured(2))->m_Value, 0.1);
    const auto* pString = static_cast<const CArgumentString*>(m_Host.Captured(3));
    EXPECT_EQ(pString->GetView(), std::string_view("a\0b", 3));
    m_Host.Captured(4)->ToNumber(iLong);
    EXPECT_EQ(iLong, int64_t(1) << 40);
}

TEST_F(LuaValues, TablesWithASequenceBecomeArraysAndOthersMapsWithStringKeys)
{
    const CArgument* pArray = m_Host.Evaluate("{10, 'b', x = 3}");
    ASSERT_EQ(pArray->GetType(), ARGUMENT_ARRAY);
    const auto* pElements = static_cast<const CArgumentArray*>(pArray);
    ASSERT_EQ(pElements->GetCount(), 2u);
    EXPECT_EQ(pElements->Get(0)->GetType(), ARGUMENT_INTEGER);
    EXPECT_EQ(pElements->Get(1)->GetType(), ARGUMENT_STRING);

    // Number keys take Lua's tostring form; keys without a string form are left out.
    const CArgument* pMap = m_Host.Evaluate("{x = {y = true}, [2] = 'two', [1.5] = 'half', [true] = 1, [{}] = 2}");
    ASSERT_EQ(pMap->GetType(), ARGUMENT_MAP);
    const auto* pEntries = static_cast<const CArgumentMap*>(pMap);
    EXPECT_EQ(pEntries->GetCount(), 3u);
    ASSERT_NE(pEntries->Get("2"), nullptr);
    ASSERT_NE(pEntries->Get("1.5"), nullptr);
    const CArgument* pInner = pEntries->Get("x");
    ASSERT_NE(pInner, nullptr);
    ASSERT_EQ(pInner->GetType(), ARGUMENT_MAP);
    ASSERT_NE(static_cast<const CArgumentMap*>(pInner)->Get("y"), nullptr);
}

TEST_F(LuaValues, TablesThatContainThemselvesConvertWithoutHanging)
{
    // Ten references to itself per level would be 10^32 visits if the walk followed them.
    ASSERT_TRUE(m_Host.Run(R"(
        local t = {}
        for i = 1, 10 do t[i] = t end
        local m = {}
        m.self = m
        test.capture(t, m)
    )"));
    const auto* pArray = static_cast<const CArgumentArray*>(m_Host.Captured(0));
    ASSERT_EQ(pArray->GetType(), ARGUMENT_ARRAY);
    ASSERT_EQ(pArray->GetCount(), 10u);
    EXPECT_EQ(pArray->Get(9)->GetType(), ARGUMENT_UNDEFINED);
    const auto* pMap = static_cast<const CArgumentMap*>(m_Host.Captured(1));
    ASSERT_EQ(pMap->GetType(), ARGUMENT_MAP);
    ASSERT_NE(pMap->Get("self"), nullptr);
    EXPECT_EQ(pMap->Get("self")->GetType(), ARGUMENT_UNDEFINED);
}

TEST_F(LuaValues, BoxedVectorsAndMatricesReachNativeCodeAsPlainValues)
{
    ASSERT_TRUE(
        m_Host.Run("local m = Matrix4x4(); m:setTranslate({1, 2, 3}); test.capture(Vec3(1, 2, 3), Vec2(4, 5), m)"));
    EXPECT_EQ(static_cast<const CArgumentVector3D*>(m_Host.Captured(0))->m_Value, (CVector3D{1, 2, 3}));
    EXPECT_EQ(static_cast<const CArgumentVector2D*>(m_Host.Captured(1))->m_Value, (CVector2D{4, 5}));
    const CMatrix4x4& Matrix = static_cast<const CArgumentMatrix4x4*>(m_Host.Captured(2))->m_Value;
    EXPECT_EQ(Matrix.m[12], 1.0f);
    EXPECT_EQ(Matrix.m[14], 3.0f);
}

TEST_F(LuaValues, NativeValuesArriveAsTheirLuaCounterparts)
{
    auto Check = [this](CArgument* pValue, const char* szCheck)
    {
        m_Host.SetGive(pValue);
        m_Host.m_Captured.Clear();
        ASSERT_TRUE(m_Host.Run(std::string("local v = test.give(); test.capture(") + szCheck + ")")) << szCheck;
        EXPECT_TRUE(IsTrue(m_Host.Captured(0))) << szCheck;
    };
    Check(new CArgumentInteger(-5), "math.type(v) == 'integer' and v == -5");
    Check(new CArgumentLongInteger(int64_t(1) << 40), "math.type(v) == 'integer' and v == 1 << 40");
    Check(new CArgumentFloat(0.5f), "math.type(v) == 'float' and v == 0.5");
    Check(new CArgumentDouble(0.1), "v == 0.1");
    Check(new CArgumentString(std::string_view("a\0b", 3)), "v == 'a\\0b'");
    Check(new CArgumentBytes("xyz", 3), "v == 'xyz'");
    Check(CArgument::Create(ARGUMENT_UNDEFINED), "v == nil");
    Check(new CArgumentVector3D({1, 2, 3}), "v:is_a(Vec3) and v.x == 1 and v.z == 3");
    Check(new CArgumentVector2D({1, 2}), "v:is_a(Vec2) and v.y == 2");
    Check(new CArgumentMatrix4x4(CMatrix4x4::Identity()), "v:is_a(Matrix4x4) and v.m44 == 1");

    auto* pArray = new CArgumentArray();
    pArray->AddNumber(int32_t(4));
    pArray->AddString("x");
    Check(pArray, "#v == 2 and v[1] == 4 and v[2] == 'x'");
    auto* pMap = new CArgumentMap();
    pMap->Set("key", new CArgumentBoolean(true));
    Check(pMap, "v.key == true");
}

TEST_F(LuaValues, AnObjectHasOneUserdataWhileItLives)
{
    auto* pThing = new CThing(m_Host.m_pProbeClass);
    m_Host.SetGive(new CArgumentObject(pThing));
    pThing->Release();
    ASSERT_TRUE(m_Host.Run("first = test.give(); test.capture(first == test.give(), rawequal(first, test.give()))"));
    EXPECT_TRUE(IsTrue(m_Host.Captured(0)));
    EXPECT_TRUE(IsTrue(m_Host.Captured(1)));

    // Once the userdata has been collected the object lives on, and comes back as a new userdata.
    ASSERT_TRUE(m_Host.Run("first = nil; collectgarbage(); collectgarbage()"));
    EXPECT_EQ(CThing::s_iLive, 1);
    ASSERT_TRUE(m_Host.Run("local p = test.give(); test.capture(p.id, p == test.give())"));
    int32_t iId = 0;
    m_Host.Captured(0)->ToNumber(iId);
    EXPECT_EQ(iId, 7);
    EXPECT_TRUE(IsTrue(m_Host.Captured(1)));
}

TEST_F(LuaValues, FunctionsAndLuaReferencesSurviveTheTripThroughNativeCode)
{
    // Through native code and back: test.call calls the identity function as a native callable.
    ASSERT_TRUE(m_Host.Run(R"(
        local f = function(x) return x * 2 end
        local co = coroutine.create(f)
        local id = function(x) return x end
        test.capture(test.call(id, f)(21), test.call(id, co) == co)
    )"));
    EXPECT_EQ(ToInteger(m_Host.Captured(0)), 42);
    EXPECT_TRUE(IsTrue(m_Host.Captured(1)));
}

TEST_F(LuaValues, NativeFunctionValuesAreCallableFromLua)
{
    ScriptFunction Twice("twice", "i",
                         [](CNativeState* pState, int, void*)
                         {
                             int32_t i;
                             if (!pState->CheckNumber(0, i))
                                 return false;
                             pState->m_RVal.AddNumber(i * 2);
                             return true;
                         });
    auto* pFunction = new CNativeFunction(&m_Host.m_Scripting, Twice, nullptr);
    m_Host.SetGive(new CArgumentFunction(pFunction));
    pFunction->Release();
    const CArgument* pResult = m_Host.Evaluate("test.give()(21)");
    ASSERT_NE(pResult, nullptr);
    int32_t iResult = 0;
    pResult->ToNumber(iResult);
    EXPECT_EQ(iResult, 42);
    // Handed back to native code it is the same callable, not a Lua wrapper around it.
    ASSERT_TRUE(m_Host.Run("test.capture(test.give())"));
    EXPECT_EQ(static_cast<const CArgumentFunction*>(m_Host.Captured(0))->GetFunction(), pFunction);
}

TEST_F(LuaValues, FailingFinalisersDoNotUnwindThroughAConversion)
{
    // Scripts may give tables finalisers that fail. The collector runs finalisers when Lua
    // allocates, and their errors unwind from there; neither converting arguments nor a
    // collection asked for by native code may be such a place, or the error would skip the
    // destructors of the native call in progress, or find no protected call at all.
    // The collector is held back while the garbage is made, so it runs during the conversion.
    EXPECT_TRUE(m_Host.Run(R"(
        collectgarbage('stop')
        for i = 1, 20000 do setmetatable({}, {__gc = function() error('finaliser failed') end}) end
        local t = {}
        for i = 1, 5000 do t[i + 0.5] = i end
        collectgarbage('setstepmul', 1000)
        collectgarbage('restart')
        test.capture(t)
    )"));
    ASSERT_EQ(m_Host.Captured().GetCount(), 1u);
    EXPECT_EQ(static_cast<const CArgumentMap*>(m_Host.Captured(0))->GetCount(), 5000u);
    m_Host.m_pBinding->CollectGarbage();
    m_Host.m_pBinding->CollectGarbage();
    // A class table made the metatable of a plain table is finalised quietly.
    m_Host.Run("setmetatable({}, Probe)");
    m_Host.m_pBinding->CollectGarbage();
    ASSERT_TRUE(m_Host.Run("test.capture({[2] = 'two', [2.5] = 'half', [3.0] = 'three', [1e100] = 'big'})"));
    const auto* pMap = static_cast<const CArgumentMap*>(m_Host.Captured(0));
    ASSERT_EQ(pMap->GetType(), ARGUMENT_MAP);
    // Keys take the text Lua's tostring gives them.
    EXPECT_NE(pMap->Get("2"), nullptr);
    EXPECT_NE(pMap->Get("2.5"), nullptr);
    EXPECT_NE(pMap->Get("3"), nullptr); // a float key with an integer value is an integer key in Lua
    EXPECT_NE(pMap->Get("1e+100"), nullptr);
}

} // namespace
