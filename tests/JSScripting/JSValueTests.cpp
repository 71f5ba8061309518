// Values crossing between JavaScript and native code, both ways: which script
// value kind each engine value becomes and what each kind becomes in a
// script, exact bytes of strings, arrays, maps, boxed vectors, byte buffers,
// functions and plain objects that come back as themselves, and arrays no
// conversion should choke on.
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "JSTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using JSValues = JSTest;

std::string TextOf(const CArgument* pValue)
{
    if (pValue && pValue->GetType() == ARGUMENT_STRING)
        return std::string(static_cast<const CArgumentString*>(pValue)->GetView());
    if (pValue && pValue->GetType() == ARGUMENT_BYTES)
        return std::string(static_cast<const CArgumentBytes*>(pValue)->GetView());
    return "<not text>";
}

TEST_F(JSValues, EngineValuesBecomeTheScriptValueKindsOfTheirType)
{
    struct SCase
    {
        const char* m_szExpression;
        uint8_t m_ucType;
    };
    const SCase Cases[] = {
        {"undefined", ARGUMENT_UNDEFINED},
        {"null", ARGUMENT_NIL},
        {"2147483647", ARGUMENT_INTEGER},
        {"-2147483648", ARGUMENT_INTEGER},
        {"2147483648", ARGUMENT_DOUBLE},
        {"0.5", ARGUMENT_DOUBLE},
        {"'text'", ARGUMENT_STRING},
        {"true", ARGUMENT_BOOLEAN},
        {"Symbol('s')", ARGUMENT_UNDEFINED},
        {"function () {}", ARGUMENT_FUNCTION},
        {"new ArrayBuffer(3)", ARGUMENT_BYTES},
        {"new Vec2(1, 2)", ARGUMENT_VECTOR2D},
        {"new Vec3(1, 2, 3)", ARGUMENT_VECTOR3D},
        {"new Matrix4x4()", ARGUMENT_MATRIX4X4},
        {"new Probe()", ARGUMENT_OBJECT},
        {"[1, 'two']", ARGUMENT_ARRAY},
        {"{x: 1}", ARGUMENT_JSVALUE},
        {"new Date(0)", ARGUMENT_JSVALUE},
    };
    for (const SCase& Case : Cases)
    {
        const CArgument* pValue = m_Host.Evaluate(Case.m_szExpression);
        ASSERT_NE(pValue, nullptr) << Case.m_szExpression << m_Host.m_Log.GetText();
        EXPECT_EQ(pValue->GetType(), Case.m_ucType) << Case.m_szExpression;
    }
}

TEST_F(JSValues, ScriptValuesArriveAsTheirEngineValues)
{
    struct SCase
    {
        CArgument* m_pValue;
        const char* m_szCheck; // a script expression over `v` that must be true
    };
    auto pArray = new CArgumentArray();
    pArray->AddNumber(int32_t{1});
    pArray->AddString("two");
    auto pMap = new CArgumentMap();
    pMap->Set("name", new CArgumentString("Ann"));
    pMap->Set("seven", new CArgumentInteger(7));
    const SCase Cases[] = {
        {CArgument::Create(ARGUMENT_NIL), "v === null"},
        {CArgument::Create(ARGUMENT_UNDEFINED), "v === undefined"},
        {new CArgumentBoolean(true), "v === true"},
        {new CArgumentString("a\0b", 3), "v.length === 3 && v.charCodeAt(1) === 0"},
        {new CArgumentString("\xC3\xA9t\xC3\xA9"), "v === '\\u00e9t\\u00e9'"},
        // Bytes that are not UTF-8 still arrive, one character per byte.
        {new CArgumentString("\xFF\xFE", 2), "v.length === 2 && v.charCodeAt(0) === 255"},
        {new CArgumentInteger(-7), "v === -7"},
        {new CArgumentFloat(0.5f), "v === 0.5"},
        {new CArgumentLongInteger(int64_t{1} << 40), "v === 2 ** 40"},
        {new CArgumentDouble(0.1), "v === 0.1"},
        {new CArgumentVector2D(CVector2D(1, 2)), "v instanceof Vec2 && v.x === 1 && v[1] === 2"},
        {new CArgumentVector3D(CVector3D(1, 2, 3)), "v instanceof Vec3 && v[0] === v.x && v.z === 3 && v[2] === 3"},
        {new CArgumentObject(nullptr), "v === null"},
        {pArray, "Array.isArray(v) && v.length === 2 && v[0] === 1 && v[1] === 'two'"},
        {pMap, "v.name === 'Ann' && v.seven === 7 && Object.keys(v).length === 2"},
        {new CArgumentBytes("\x01\x00\x02", 3),
         "v instanceof ArrayBuffer && v.byteLength === 3 && new Uint8Array(v)[2] === 2"},
    };
    for (const SCase& Case : Cases)
    {
        m_Host.SetGive(Case.m_pValue);
        EXPECT_TRUE(IsTrue(m_Host.Evaluate("(v => " + std::string(Case.m_szCheck) + ")(test.give())")))
            << Case.m_szCheck << m_Host.m_Log.GetText();
    }
}

TEST_F(JSValues, StringsNumbersArraysAndBytesKeepTheirExactValues)
{
    ASSERT_TRUE(m_Host.Run("test.capture('a\\0b', '\\u00e9', 0.1, [1, [2, [3]]], new Uint8Array([0, 255]).buffer)"));
    EXPECT_EQ(TextOf(m_Host.Captured(0)), std::string("a\0b", 3));
    EXPECT_EQ(TextOf(m_Host.Captured(1)), "\xC3\xA9");
    ASSERT_EQ(m_Host.Captured(2)->GetType(), ARGUMENT_DOUBLE);
    EXPECT_EQ(static_cast<const CArgumentDouble*>(m_Host.Captured(2))->m_Value, 0.1);
    const auto* pOuter = static_cast<const CArgumentArray*>(m_Host.Captured(3));
    ASSERT_EQ(pOuter->GetCount(), 2u);
    ASSERT_EQ(pOuter->Get(1)->GetType(), ARGUMENT_ARRAY);
    EXPECT_EQ(ToInteger(static_cast<const CArgumentArray*>(pOuter->Get(1))->Get(0)), 2);
    EXPECT_EQ(TextOf(m_Host.Captured(4)), std::string("\0\xFF", 2));
}

TEST_F(JSValues, ObjectsAndFunctionsComeBackAsThemselves)
{
    // A plain object and a script function travel through native code unchanged.
    ASSERT_TRUE(m_Host.Run(R"(
        const o = {a: 1};
        const f = function () { return 5; };
        test.capture(o, f);
    )"));
    CArgument* pFunction = m_Host.Captured(1)->Clone();
    m_Host.SetGive(m_Host.Captured(0)->Clone());
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("test.give() === o")));
    m_Host.SetGive(pFunction);
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("test.give() === f")));
    // A native function handed to a script and back is the same callable, and callable.
    EXPECT_EQ(ToInteger(m_Host.Evaluate("test.call(x => x * 2, 21)")), 42);
    EXPECT_TRUE(IsTrue(m_Host.Evaluate("test.call(() => test.resource()) === undefined")));
}

TEST_F(JSValues, ArraysNoConversionShouldChokeOn)
{
    // An array that contains itself ends in undefined at the depth limit.
    ASSERT_TRUE(m_Host.Run("const a = [1]; a.push(a); test.capture(a)"));
    const CArgument* pValue = m_Host.Captured(0);
    int iDepth = 0;
    while (pValue && pValue->GetType() == ARGUMENT_ARRAY)
    {
        pValue = static_cast<const CArgumentArray*>(pValue)->Get(1);
        ++iDepth;
    }
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->GetType(), ARGUMENT_UNDEFINED);
    EXPECT_EQ(iDepth, ARGUMENT_MAX_DEPTH);
    // A huge sparse array fails the call instead of filling the memory.
    EXPECT_FALSE(m_Host.Run("const b = []; b.length = 4e9; test.capture(b)", "sparse.js"));
    EXPECT_TRUE(m_Host.m_Log.Contains("array too large to convert"));
}

} // namespace
