// Values crossing between Squirrel and native code, both ways: every kind of
// value with its exact conversion, the integer boundaries, 32-bit floats, byte
// strings with zeros, arrays, tables, blobs, vectors and published objects.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"
#include "SquirrelTestHost.h"

#include <cstring>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using SquirrelValues = SquirrelTest;

// One Squirrel expression and the value kind its result must arrive as on the native side.
struct SFromSquirrel
{
    const char* m_szExpression;
    uint8_t m_ucType;
};

// The table pins exact edges. 2147483646 stays ARGUMENT_INTEGER but 2147483647 is expected as
// ARGUMENT_LONGINTEGER, while -2147483648 stays ARGUMENT_INTEGER and -2147483649 is a long.
// Tables, classes, native closures and threads arrive as ARGUMENT_SQREF references, and instances
// of script classes and regexp arrive as nil.
TEST_F(SquirrelValues, SquirrelValuesArriveAsTheirScriptValueKinds)
{
    const SFromSquirrel rgCases[] = {
        {"null", ARGUMENT_NIL},
        {"true", ARGUMENT_BOOLEAN},
        {"2147483646", ARGUMENT_INTEGER},
        {"2147483647", ARGUMENT_LONGINTEGER},
        {"-2147483648", ARGUMENT_INTEGER},
        {"-2147483649", ARGUMENT_LONGINTEGER},
        {"1.5", ARGUMENT_FLOAT},
        {"\"text\"", ARGUMENT_STRING},
        {"[1, \"two\", [3]]", ARGUMENT_ARRAY},
        {"function() {}", ARGUMENT_FUNCTION},
        {"{a = 1}", ARGUMENT_SQREF},
        {"class {}", ARGUMENT_SQREF},
        {"(class {})()", ARGUMENT_NIL},
        {"print", ARGUMENT_SQREF},
        {"newthread(function() {})", ARGUMENT_SQREF},
        {"Vec3(1, 2, 3)", ARGUMENT_VECTOR3D},
        {"test.Thing()", ARGUMENT_OBJECT},
        {"blob(4)", ARGUMENT_BYTES},
        {"regexp(\"a\")", ARGUMENT_NIL},
    };
    // ASSERT_NE stops the whole test at the first expression that fails to run, printing the
    // host's log to show why.
    for (const SFromSquirrel& Case : rgCases)
    {
        // Evaluate runs "test.capture(<expression>)" and answers the first captured value, or null
        // when the script failed.
        const CArgument* pValue = m_Host.Evaluate(Case.m_szExpression);
        ASSERT_NE(pValue, nullptr) << Case.m_szExpression << "\n" << m_Host.m_Log.GetText();
        EXPECT_EQ(pValue->GetType(), Case.m_ucType) << Case.m_szExpression;
    }
}

TEST_F(SquirrelValues, ContentsSurviveTheWayOut)
{
    // -2147483649 is one below the smallest 32-bit integer, so only the 64-bit m_Value can hold it
    // exactly.
    const CArgument* pLong = m_Host.Evaluate("-2147483649");
    EXPECT_EQ(static_cast<const CArgumentLongInteger*>(pLong)->m_Value, -2147483649LL);
    // The C++ escape "\\x00" puts the four characters \x00 into the script, so the Squirrel string
    // itself holds a zero byte. The 3-byte view checks that the zero does not end the text.
    const CArgument* pText = m_Host.Evaluate("\"a\\x00b\"");
    ASSERT_EQ(pText->GetType(), ARGUMENT_STRING);
    EXPECT_EQ(static_cast<const CArgumentString*>(pText)->GetView(), std::string_view("a\0b", 3));
    const CArgument* pArray = m_Host.Evaluate("[1, \"two\", [3]]");
    ASSERT_EQ(pArray->GetType(), ARGUMENT_ARRAY);
    const auto* pElements = static_cast<const CArgumentArray*>(pArray);
    ASSERT_EQ(pElements->GetCount(), 3u);
    EXPECT_EQ(pElements->Get(2)->GetType(), ARGUMENT_ARRAY);
    const CArgument* pVector = m_Host.Evaluate("Vec3(1, 2, 3)");
    EXPECT_EQ(static_cast<const CArgumentVector3D*>(pVector)->m_Value.y, 2.0f);
    // writen(65, 'b') writes the single byte 65 ('A') and writen(0, 'b') a zero byte, so the
    // blob's bytes must be exactly "A\0".
    const CArgument* pBlob =
        m_Host.Evaluate("(function() { local b = blob(0); b.writen(65, 'b'); b.writen(0, 'b'); return b })()");
    ASSERT_EQ(pBlob->GetType(), ARGUMENT_BYTES);
    EXPECT_EQ(static_cast<const CArgumentBytes*>(pBlob)->GetView(), std::string_view("A\0", 2));
    // An array that holds itself is cut where it repeats, not followed for ever.
    const CArgument* pLoop = m_Host.Evaluate("(function() { local a = [1]; a.append(a); return a })()");
    ASSERT_EQ(pLoop->GetType(), ARGUMENT_ARRAY);
    // Element 1 is the array itself, the point where it repeats.
    EXPECT_EQ(static_cast<const CArgumentArray*>(pLoop)->Get(1)->GetType(), ARGUMENT_UNDEFINED);
}

struct SToSquirrel
{
    const char* m_szName;
    // Each call makes a fresh value, and SetGive takes ownership of it.
    CArgument* (*m_pfnMake)();
    const char* m_szCheck; // a Squirrel expression over v that must be true
};

CArgument* MakeMap()
{
    auto* pMap = new CArgumentMap();
    pMap->Set("k", new CArgumentInteger(4));
    pMap->Set("s", new CArgumentString("x"));
    return pMap;
}

// The nil in the middle must keep its slot, so index 2 still reads "three" on the Squirrel side.
CArgument* MakeArray()
{
    auto* pArray = new CArgumentArray();
    pArray->AddNumber(int32_t{1});
    pArray->Append(CArgument::Create(ARGUMENT_NIL));
    pArray->AddString("three");
    return pArray;
}

TEST_F(SquirrelValues, ScriptValuesArriveAsSquirrelValues)
{
    // The integer case also checks typeof, so -5 must not arrive as a float. The undefined case is
    // expected to read as null, like nil.
    const SToSquirrel rgCases[] = {
        {"nil", [] { return CArgument::Create(ARGUMENT_NIL); }, "v == null"},
        {"boolean", []() -> CArgument* { return new CArgumentBoolean(true); }, "v == true"},
        {"integer", []() -> CArgument* { return new CArgumentInteger(-5); }, "v == -5 && typeof v == \"integer\""},
        {"long", []() -> CArgument* { return new CArgumentLongInteger(5000000000LL); }, "v == 5000000000"},
        {"float", []() -> CArgument* { return new CArgumentFloat(1.5f); }, "v == 1.5"},
        {"double", []() -> CArgument* { return new CArgumentDouble(0.1); }, "typeof v == \"float\" && v == 0.1"},
        {"string", []() -> CArgument* { return new CArgumentString("a\0b", 3); }, "v.len() == 3 && v[2] == 'b'"},
        {"bytes", []() -> CArgument* { return new CArgumentBytes("ab\0", 3); }, "v instanceof blob && v.len() == 3"},
        {"array", MakeArray, "v.len() == 3 && v[0] == 1 && v[1] == null && v[2] == \"three\""},
        {"map", MakeMap, "typeof v == \"table\" && v.k == 4 && v.s == \"x\""},
        {"vector", []() -> CArgument* { return new CArgumentVector3D(CVector3D(1, 2, 3)); },
         "typeof v == \"Vec3\" && v.z == 3"},
        {"undefined", [] { return CArgument::Create(ARGUMENT_UNDEFINED); }, "v == null"},
    };
    for (const SToSquirrel& Case : rgCases)
    {
        // Each case replaces the previous value test.give answers.
        m_Host.SetGive(Case.m_pfnMake());
        // The check runs inside a function called immediately with v bound to test.give(), and its
        // boolean result is what gets captured.
        const CArgument* pResult =
            m_Host.Evaluate(std::string("(function(v) { return ") + Case.m_szCheck + "; })(test.give())");
        ASSERT_NE(pResult, nullptr) << Case.m_szName << "\n" << m_Host.m_Log.GetText();
        // The result must be a boolean holding true; a merely truthy value of another kind fails.
        EXPECT_TRUE(pResult->GetType() == ARGUMENT_BOOLEAN && static_cast<const CArgumentBoolean*>(pResult)->m_bValue)
            << Case.m_szName;
    }
    // A double is narrowed to the nearest 32-bit float.
    m_Host.SetGive(new CArgumentDouble(0.1));
    const CArgument* pBack = m_Host.Evaluate("test.give()");
    ASSERT_EQ(pBack->GetType(), ARGUMENT_FLOAT);
    // Exact equality with 0.1f: the value that comes back must be the 32-bit float nearest 0.1.
    EXPECT_EQ(static_cast<const CArgumentFloat*>(pBack)->m_Value, 0.1f);
}

TEST_F(SquirrelValues, TablesAndNativeClosuresTravelAsReferencesAndComeBackTheSame)
{
    // The in-script assert covers the table round trip. The last capture holds whether print came
    // back equal to itself.
    ASSERT_TRUE(m_Host.Run("local t = {a = 1}; test.capture(t); local same = test.call(function(x) { return x }, t);"
                           "assert(same == t);"
                           "test.capture(test.call(function(f) { return f }, print) == print)"))
        << m_Host.m_Log.GetText();
    // test.capture clears earlier captures on each call, so index 0 is the print comparison from
    // the final capture.
    EXPECT_TRUE(static_cast<const CArgumentBoolean*>(m_Host.Captured(0))->m_bValue);
}

TEST_F(SquirrelValues, AnObjectHasOneInstanceWhileItLives)
{
    // The CThing constructor raises s_iLive. After Release drops the test's own reference, the
    // object is expected to live on through the value held in m_pGive.
    auto* pThing = new CThing(m_Host.m_pThingClass);
    m_Host.SetGive(new CArgumentObject(pThing));
    pThing->Release();
    // a == b checks that two gives yield the same script instance. wr is a root-table slot, so it
    // outlives this run.
    ASSERT_TRUE(m_Host.Run("local a = test.give(); local b = test.give(); test.capture(a == b, typeof a, a.name);"
                           "wr <- a.weakref();"))
        << m_Host.m_Log.GetText();
    EXPECT_TRUE(static_cast<const CArgumentBoolean*>(m_Host.Captured(0))->m_bValue);
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(1))->GetView(), "Thing");
    EXPECT_EQ(static_cast<const CArgumentString*>(m_Host.Captured(2))->GetView(), "thing");
    // Once the script let go, the instance went (a weak reference in a table reads as its target, or
    // null); the object lives on and gets a new one.
    ASSERT_TRUE(m_Host.Run("test.capture(wr == null, test.give().name)")) << m_Host.m_Log.GetText();
    EXPECT_TRUE(static_cast<const CArgumentBoolean*>(m_Host.Captured(0))->m_bValue);
    // The native object is still alive, held by m_pGive.
    EXPECT_EQ(CThing::s_iLive, 1);
    // Dropping the host's value is expected to destroy the object, bringing the live count to
    // zero.
    m_Host.m_pGive = nullptr;
    EXPECT_EQ(CThing::s_iLive, 0);
}

} // namespace
