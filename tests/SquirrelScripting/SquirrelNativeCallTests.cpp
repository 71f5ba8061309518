// Native calls from Squirrel: namespace functions and properties, classes with
// constructors, methods, inherited properties and the specials, and the
// errors scripts see and can catch.
#include "Engine/Script/ArgumentString.h"
#include "SquirrelTestHost.h"

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using SquirrelNativeCalls = SquirrelTest;

std::string Text(const CArgument* pValue)
{
    if (pValue == nullptr)
        return "<none>";
    if (pValue->GetType() == ARGUMENT_STRING)
        return std::string(static_cast<const CArgumentString*>(pValue)->GetView());
    // Both integer types are read as int64_t, so an unsigned 32-bit value such as TEST_UNSIGNED
    // prints as 2147483649 instead of a negative number.
    if (pValue->GetType() == ARGUMENT_INTEGER || pValue->GetType() == ARGUMENT_LONGINTEGER)
    {
        int64_t iValue = 0;
        pValue->ToNumber(iValue);
        return std::to_string(iValue);
    }
    if (pValue->IsNumber())
    {
        double dValue = 0;
        pValue->ToNumber(dValue);
        char szText[64];
        // %g gives short forms, such as 5 for a length of 5.0.
        snprintf(szText, sizeof(szText), "%g", dValue);
        return szText;
    }
    if (pValue->GetType() == ARGUMENT_BOOLEAN)
        return static_cast<const CArgumentBoolean*>(pValue)->m_bValue ? "true" : "false";
    return GetArgumentTypeName(pValue->GetType());
}

struct SCallCase
{
    const char* m_szExpression;
    const char* m_szExpected;
};

TEST_F(SquirrelNativeCalls, ScriptsReachFunctionsPropertiesAndClasses)
{
    const SCallCase rgCases[] = {
        {"toColour(1, 2, 3, 4)", "67174915"},
        {"Vec3(3, 4, 0).length", "5"},
        {"Vec3(1, 2, 3).dotProduct(Vec3(4, 5, 6))", "32"},
        {"typeof Vec3(1, 2, 3)", "Vec3"},
        {"(function() { test.counter = 5; return test.counter })()", "5"},
        {"checks.counter", "5"}, // the alias names the same namespace
        {"Probe().add(3)", "10"},
        {"Probe().id", "7"},
        {"(function() { local p = Probe(); p.name = \"pip\"; return p.describe() })()", "Thing pip"},
        {"Probe().tostring()", "Thing thing"},
        {"(clone test.Thing()).name", "thing copy"},
        {"test.call(function(a, b) { return a + b }, 2, 3)", "5"},
        {"TEST_UNSIGNED", "2147483649"},
        {"TEST_SIGNED", "-1"},
        {"\"file\" in getroottable() || \"dofile\" in getroottable() || \"system\" in getroottable() || "
         "\"getenv\" in getroottable()",
         "false"},
    };
    for (const SCallCase& Case : rgCases)
        EXPECT_EQ(Text(m_Host.Evaluate(Case.m_szExpression)), Case.m_szExpected) << Case.m_szExpression << "\n"
                                                                                 << m_Host.m_Log.GetText();
}

TEST_F(SquirrelNativeCalls, ErrorsReachScriptsAsCatchableErrors)
{
    const SCallCase rgCases[] = {
        {"test.fail(\"bad things\")", "bad things"},
        {"toColour(\"red\")", "Expected integer for argument 1"},
        {"test.version = 2", "the index 'version' does not exist"},
        {"test.nothing", "the index 'nothing' does not exist"},
        {"Probe().id = 3", "the index 'id' does not exist"},
        {"Probe().unknown", "the index 'unknown' does not exist"},
        {"class Mine extends Vec3 {}", "this class cannot be inherited"},
        {"clone Probe()", "instances of this class cannot be cloned"},
        {"Probe.add.call(Vec3(1, 2, 3), 1)", "Probe expected for 'this'"},
        {"test.call(function() { throw \"inner\" })", "call failed"},
        // A constructor called by hand cannot tie a second object to an instance.
        {"Probe.constructor.call(Probe())", "the object is not a new class instance"},
    };
    for (const SCallCase& Case : rgCases)
    {
        // Because the capture follows the expression inside the try, a case that raises no error
        // captures "no error".
        std::string strScript = std::string("try { ") + Case.m_szExpression +
                                "; test.capture(\"no error\") } catch (e) "
                                "{ test.capture(e) }";
        // Cleared so Captured(0) reads this case's value, not one left over from the previous
        // case.
        m_Host.m_Captured.Clear();
        ASSERT_TRUE(m_Host.Run(strScript)) << Case.m_szExpression << "\n" << m_Host.m_Log.GetText();
        EXPECT_EQ(Text(m_Host.Captured(0)), Case.m_szExpected) << Case.m_szExpression;
    }
}

} // namespace
