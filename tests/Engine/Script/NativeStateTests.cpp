// The native call state: every argument check's conversion and message, the
// `this` checks, errors and results.
#include "ArgumentTestUtil.h"

#include "Engine/Core/Error.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeFunction.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ScriptLibrary.h"
#include "Engine/Script/ScriptStream.h"
#include "Engine/Script/Scripting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// A bare CBaseObject with no members of its own; each test that uses it as an argument or as
// `this` sets its reflected class itself.
struct CThing : CBaseObject
{
};

struct CCallable : CFunction
{
    bool Call(const CArgumentArray&, CReturnValue*) override { return true; }
};

// The outcome of one check: success, or the last-error text it left.
struct SOutcome
{
    // True when the check returned true; RunCheck also expects this to be the exact opposite of
    // the state's error flag.
    bool m_bOk;
    // Empty on success. On failure it holds a copy of the last-error text, taken right after the
    // check, because the next state to be built clears that shared text.
    std::string m_strError;
};

// Builds a one-off state over Arguments, with an optional scripting system and `this` (the second
// constructor argument is always null here), runs one check on it and packs the result with the
// error text. The state lives only inside this call, so Arguments and pThis need only outlive the
// check.
SOutcome RunCheck(CArgumentArray& Arguments, const std::function<bool(CNativeState&)>& Check,
             CScripting* pScripting = nullptr, CBaseObject* pThis = nullptr)
{
    CNativeState State(pScripting, nullptr, &Arguments, pThis);
    bool bOk = Check(State);
    // A check must either return false and set m_bHasError, or do neither. A lambda that converts
    // correctly but compares a wrong value returns false with no error, and this expectation then
    // reports that case.
    EXPECT_EQ(bOk, !State.m_bHasError) << "the result must be the opposite of the error flag";
    // The error text is read only on failure, so a leftover message from an earlier call can't
    // slip into a passing case's outcome.
    return {bOk, bOk ? "" : GetLastErrorText()};
}

} // namespace

// One row of the table-driven argument test: a trace name, a builder that appends the arguments, a
// check that passes only when both the conversion and its value are right, and the expected error.
struct SCheckCase
{
    const char* m_szName;
    // Fills a fresh Args for this row. Rows that test a missing argument append fewer arguments
    // than the index they check.
    std::function<void(Args&)> m_Build;
    std::function<bool(CNativeState&)> m_Check;
    const char* m_szError; // null when the check succeeds
};

// Checks take 0-based indices, but messages count from 1. So a check of index 2 on two arguments
// reports "argument 3".
TEST(NativeState, ArgumentChecksAcceptTheirKindsAndNameTheRest)
{
    // Makes a check that reads argument iIndex as int32_t and also compares the result with
    // iExpected. A conversion that succeeds with the wrong value therefore fails the row.
    auto Int32 = [](int iIndex, int32_t iExpected) {
        return [=](CNativeState& S) {
            // -99 is a sentinel that no row expects, so a check that succeeds without writing its
            // output still fails the comparison.
            int32_t i = -99;
            bool bOk = S.CheckNumber(iIndex, i);
            return bOk && i == iExpected;
        };
    };
    // Worked conversions: float 2.9 read as an integer gives 2. A long -7 fits int32. 258 read
    // into uint8 keeps the low byte, 258 - 256 = 2. -1 read into uint32 becomes 0xFFFFFFFF.
    // Integer 3 reads as float 3.0. A string "2" is never parsed as a number, and booleans are not
    // numbers. Null is refused by both 64-bit forms with the integer message. A function value
    // with no target, and an object value with no object, are refused like wrong types.
    const SCheckCase Cases[] = {
        {"boolean", [](Args& a) { a.Bool(true); }, [](CNativeState& S) { bool b; return S.CheckBoolean(0, b) && b; },
         nullptr},
        {"number is no boolean", [](Args& a) { a.Int(1); }, [](CNativeState& S) { bool b; return S.CheckBoolean(0, b); },
         "Expected boolean for argument 1"},
        {"float 2.9 as integer", [](Args& a) { a.Float(2.9f); }, Int32(0, 2), nullptr},
        {"long integer as integer", [](Args& a) { a.Long(-7); }, Int32(0, -7), nullptr},
        {"string is no integer", [](Args& a) { a.Str("2"); }, Int32(0, 2), "Expected integer for argument 1"},
        {"too few arguments", [](Args& a) { a.Int(1).Int(2); }, Int32(2, 0), "Expected integer for argument 3"},
        {"uint8 keeps the low bits", [](Args& a) { a.Int(258); },
         [](CNativeState& S) { uint8_t uc; return S.CheckNumber(0, uc) && uc == 2; }, nullptr},
        {"uint32 of a negative integer", [](Args& a) { a.Int(-1); },
         [](CNativeState& S) { uint32_t u; return S.CheckNumber(0, u) && u == 0xFFFFFFFFu; }, nullptr},
        {"uint64 and int64 are integers", [](Args& a) { a.Null(); },
         [](CNativeState& S) { uint64_t u; int64_t i; return S.CheckNumber(0, u) || S.CheckNumber(0, i); },
         "Expected integer for argument 1"},
        {"integer as float", [](Args& a) { a.Int(3); },
         [](CNativeState& S) { float f; return S.CheckNumber(0, f) && f == 3.0f; }, nullptr},
        {"boolean is no number", [](Args& a) { a.Bool(true); },
         [](CNativeState& S) { double d; return S.CheckNumber(0, d); }, "Expected number for argument 1"},
        {"string with its length", [](Args& a) { a.Value(new CArgumentString("a\0b", 3)); },
         [](CNativeState& S) {
             // The string has three bytes with a zero in the middle. The reported length must
             // count past that zero, and a terminating zero must follow at index 3.
             const char* p;
             size_t n;
             return S.CheckString(0, p, &n) && n == 3 && p[0] == 'a' && p[3] == '\0';
         },
         nullptr},
        {"number is no string", [](Args& a) { a.Int(2); },
         [](CNativeState& S) { const char* p; return S.CheckString(0, p); }, "Expected string for argument 1"},
        {"bytes are no string", [](Args& a) { a.Value(new CArgumentBytes("x", 1)); },
         [](CNativeState& S) { const char* p; return S.CheckString(0, p); }, "Expected string for argument 1"},
        {"Vector2D", [](Args& a) { a.Vec2(1, 2); },
         [](CNativeState& S) { CVector2D v; return S.CheckVector2D(0, v) && v == CVector2D{1, 2}; }, nullptr},
        {"array of two numbers as Vector2D",
         [](Args& a) {
             // A nested array of an integer and a double. Both count as numbers, so the pair reads
             // as the Vector2D {1, 2.5}.
             auto* p = new CArgumentArray();
             p->AddNumber(1);
             p->AddNumber(2.5);
             a.Value(p);
         },
         [](CNativeState& S) { CVector2D v; return S.CheckVector2D(0, v) && v == CVector2D{1, 2.5f}; }, nullptr},
        {"array with a string as Vector2D",
         [](Args& a) {
             // Every element must be a number. The string "2" makes the whole array fail even
             // though the count of two is right.
             auto* p = new CArgumentArray();
             p->AddNumber(1);
             p->AddString("2");
             a.Value(p);
         },
         [](CNativeState& S) { CVector2D v; return S.CheckVector2D(0, v); }, "Expected Vector2D for argument 1"},
        {"array of three mixed numbers as Vector3D",
         [](Args& a) {
             // int32, int64 and double elements can be mixed; each converts to its component,
             // giving {1, 2, 3}.
             auto* p = new CArgumentArray();
             p->AddNumber(int32_t(1));
             p->AddNumber(int64_t(2));
             p->AddNumber(3.0);
             a.Value(p);
         },
         [](CNativeState& S) { CVector3D v; return S.CheckVector3D(0, v) && v == CVector3D{1, 2, 3}; }, nullptr},
        {"array of two as Vector3D",
         [](Args& a) {
             // Two numbers are too few for a Vector3D, and the four-element row below is refused
             // too, so the array length must match exactly.
             auto* p = new CArgumentArray();
             p->AddNumber(1);
             p->AddNumber(2);
             a.Value(p);
         },
         [](CNativeState& S) { CVector3D v; return S.CheckVector3D(0, v); }, "Expected Vector3D for argument 1"},
        {"array of four as Vector3D",
         [](Args& a) {
             auto* p = new CArgumentArray();
             for (int i = 0; i < 4; ++i)
                 p->AddNumber(i);
             a.Value(p);
         },
         [](CNativeState& S) { CVector3D v; return S.CheckVector3D(0, v); }, "Expected Vector3D for argument 1"},
        {"Vector2D is no Vector3D", [](Args& a) { a.Vec2(1, 2); },
         [](CNativeState& S) { CVector3D v; return S.CheckVector3D(0, v); }, "Expected Vector3D for argument 1"},
        {"matrix", [](Args& a) { a.Matrix(CMatrix4x4::Identity()); },
         [](CNativeState& S) { CMatrix4x4 m; return S.CheckMatrix4x4(0, m) && m == CMatrix4x4::Identity(); }, nullptr},
        {"array is no matrix",
         [](Args& a) {
             // Sixteen numbers are the right count for a 4x4 matrix, yet the check still refuses
             // them. Unlike the vector checks, the matrix check accepts no array form.
             auto* p = new CArgumentArray();
             for (int i = 0; i < 16; ++i)
                 p->AddNumber(i);
             a.Value(p);
         },
         [](CNativeState& S) { CMatrix4x4 m; return S.CheckMatrix4x4(0, m); }, "Expected Matrix4x4 for argument 1"},
        {"function without target", [](Args& a) { a.Value(new CArgumentFunction()); },
         [](CNativeState& S) { return S.CheckFunction(0) != nullptr; }, "Expected Function for argument 1"},
        {"number is no function", [](Args& a) { a.Int(1); }, [](CNativeState& S) { return S.CheckFunction(0) != nullptr; },
         "Expected Function for argument 1"},
        {"number is no instance", [](Args& a) { a.Int(1); },
         [](CNativeState& S) { return S.CheckReferenceable(0) != nullptr; }, "Expected Instance for argument 1"},
        {"object value without object is no instance", [](Args& a) { a.Value(new CArgumentObject()); },
         [](CNativeState& S) { return S.CheckReferenceable(0) != nullptr; }, "Expected Instance for argument 1"},
    };
    // Each row gets a fresh Args and a fresh state, so nothing carries over between rows.
    // SCOPED_TRACE tags any failure with the row's name.
    for (const SCheckCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_szName);
        Args Arguments;
        Case.m_Build(Arguments);
        SOutcome Outcome = RunCheck(Arguments, Case.m_Check);
        // A null expected error means the check must succeed. Otherwise it must fail and leave
        // exactly that text.
        EXPECT_EQ(Outcome.m_bOk, Case.m_szError == nullptr);
        if (Case.m_szError)
        {
            EXPECT_EQ(Outcome.m_strError, Case.m_szError);
        }
    }
}

TEST(NativeState, CheckClassAcceptsDerivedObjectsAndNullWhenAllowed)
{
    // Derived inherits from Base, so an object tagged Derived passes a check for Base. Other is
    // unrelated to both.
    ReflectedClass Base("Base", nullptr), Derived("Derived", &Base), Other("Other", nullptr);
    auto pThing = Strong<CThing>::Adopt(new CThing());
    pThing->SetReflectedClass(&Derived);
    auto pStranger = Strong<CThing>::Adopt(new CThing());
    pStranger->SetReflectedClass(&Other);

    Args Arguments;
    // Index layout: 0 is the Derived object, 1 null, 2 undefined, 3 an object of the unrelated
    // class, 4 a network object id with no live element, and 5 lies past the end.
    Arguments.Object(pThing.Get()).Null().Undefined().Object(pStranger.Get()).Value(new CArgumentNetObject(12));
    // Null and undefined pass only when nullable, and then write nullptr. Index 1 without nullable
    // fails. Every failure names the class that was asked for, Base, not the object's own class.
    struct SCase
    {
        int m_iIndex;
        bool m_bNullable;
        bool m_bOk;
        CBaseObject* m_pExpected;
    } Cases[] = {
        {0, false, true, pThing.Get()}, {1, true, true, nullptr},  {2, true, true, nullptr},
        {1, false, false, nullptr},     {3, true, false, nullptr}, {4, true, false, nullptr}, // a dead element
        {5, true, false, nullptr},                                                            // missing
    };
    for (const SCase& Case : Cases)
    {
        SCOPED_TRACE(Case.m_iIndex);
        // pOut starts as a non-null marker so that a success writing nullptr can be told apart
        // from one writing nothing. The marker is only compared, never used as an object.
        CBaseObject* pOut = reinterpret_cast<CBaseObject*>(1);
        SOutcome Outcome = RunCheck(Arguments, [&](CNativeState& S) {
            return S.CheckClass(&Base, Case.m_iIndex, Case.m_bNullable, &pOut);
        });
        // ASSERT rather than EXPECT, because a wrong success flag makes the later comparison of
        // output or message meaningless.
        ASSERT_EQ(Outcome.m_bOk, Case.m_bOk);
        if (Case.m_bOk)
            EXPECT_EQ(pOut, Case.m_pExpected);
        else
            EXPECT_EQ(Outcome.m_strError, "Expected Base for argument " + std::to_string(Case.m_iIndex + 1));
    }
}

TEST(NativeState, CheckStreamWantsAnOpenScriptStream)
{
    CScripting Scripting;
    // Registers the well-known Stream class that both script streams below are tagged with.
    RegisterLibraryClasses(&Scripting);
    auto pData = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    auto pOpen = Strong<CScriptStream>::Adopt(new CScriptStream(pData.Get(), Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_STREAM)));
    // A script stream over a null stream counts as closed. Its check fails with "Stream closed"
    // instead of the type message.
    auto pClosed = Strong<CScriptStream>::Adopt(new CScriptStream(nullptr, Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_STREAM)));
    auto pThing = Strong<CThing>::Adopt(new CThing());
    Args Arguments;
    Arguments.Object(pOpen.Get()).Object(pClosed.Get()).Object(pThing.Get());

    Stream* pStream = nullptr;
    // The check returns the wrapped data stream, not the CScriptStream object itself.
    EXPECT_TRUE(RunCheck(Arguments, [&](CNativeState& S) { return (pStream = S.CheckStream(0)) != nullptr; }, &Scripting).m_bOk);
    EXPECT_EQ(pStream, pData.Get());
    EXPECT_EQ(RunCheck(Arguments, [](CNativeState& S) { return S.CheckStream(1) != nullptr; }, &Scripting).m_strError,
              "Stream closed");
    // A plain object fails with the ordinary type message, with index 2 reported as argument 3.
    EXPECT_EQ(RunCheck(Arguments, [](CNativeState& S) { return S.CheckStream(2) != nullptr; }, &Scripting).m_strError,
              "Expected Stream for argument 3");
}

TEST(NativeState, GetThisChecksPresenceAndClass)
{
    ReflectedClass Base("Base", nullptr), Derived("Derived", &Base), Other("Other", nullptr);
    auto pThing = Strong<CThing>::Adopt(new CThing());
    pThing->SetReflectedClass(&Derived);
    Args None;
    CBaseObject* pOut = nullptr;
    // With no `this`, the presence message comes first, even when no class is asked for.
    EXPECT_EQ(RunCheck(None, [&](CNativeState& S) { return S.GetThis(nullptr, &pOut); }).m_strError, "'this' is null");
    // The class check puts the class name first, unlike the argument messages.
    EXPECT_EQ(RunCheck(None, [&](CNativeState& S) { return S.GetThis(&Other, &pOut); }, nullptr, pThing.Get()).m_strError,
              "Other expected for 'this'");
    // Derived passes as Base, and GetThis writes the object itself to pOut.
    EXPECT_TRUE(RunCheck(None, [&](CNativeState& S) { return S.GetThis(&Base, &pOut); }, nullptr, pThing.Get()).m_bOk);
    EXPECT_EQ(pOut, pThing.Get());

    // `this` is held weakly: an object destroyed during the call reads as missing.
    CNativeState State(nullptr, nullptr, nullptr, pThing.Get());
    // This clears the test's strong reference while the state still points at the object, so
    // GetThis below must find it gone.
    pThing = nullptr;
    EXPECT_FALSE(State.GetThis(nullptr, &pOut));
    EXPECT_STREQ(GetLastErrorText(), "'this' is null");
}

TEST(NativeState, ErrorCutsTheMessageAndStatesStartClean)
{
    // A stale error is set first to show that building a new state clears the last-error text.
    // RunCheck relies on this.
    SetError("stale");
    CNativeState State;
    EXPECT_STREQ(GetLastErrorText(), "");
    // A default state has no arguments. The count is 0, and reads past the end return null instead
    // of failing.
    EXPECT_EQ(State.GetArgumentCount(), 0);
    EXPECT_EQ(State.GetArgument(0), nullptr);
    EXPECT_EQ(State.GetReturnArgument(), nullptr);

    // 3000 characters are more than a message can hold; the stored text keeps exactly the first
    // 1023.
    std::string strLong(3000, 'x');
    // Error returns false so a native can end with `return State.Error(...)`, and it also raises
    // the error flag.
    EXPECT_FALSE(State.Error("%s", strLong.c_str()));
    EXPECT_TRUE(State.m_bHasError);
    EXPECT_EQ(std::string(GetLastErrorText()), std::string(1023, 'x'));
}

TEST(NativeState, ReturnStreamWrapsTheStreamAsAScriptStream)
{
    CScripting Scripting;
    RegisterLibraryClasses(&Scripting);
    auto pData = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    CNativeState State(&Scripting);
    // Each call appends one return value. A null stream still yields a CScriptStream, only a
    // closed one.
    State.ReturnStream(pData.Get());
    State.ReturnStream(nullptr);
    ASSERT_EQ(State.m_RVal.GetCount(), 2u);
    // Each return value is an object argument whose object is a CScriptStream.
    auto* pOpen = dynamic_cast<CScriptStream*>(static_cast<CArgumentObject*>(State.m_RVal.Get(0))->GetObject());
    auto* pClosed = dynamic_cast<CScriptStream*>(static_cast<CArgumentObject*>(State.m_RVal.Get(1))->GetObject());
    ASSERT_TRUE(pOpen && pClosed);
    EXPECT_EQ(pOpen->GetStream(), pData.Get());
    // There are two references: the test's own and the open script stream's, so wrapping keeps the
    // data stream alive.
    EXPECT_EQ(pData->GetRefCount(), 2);
    EXPECT_EQ(pOpen->GetReflectedClass(), Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_STREAM));
    EXPECT_FALSE(pClosed->IsOpen());
    // With several return values, GetReturnArgument gives the first.
    EXPECT_EQ(State.GetReturnArgument(), State.m_RVal.Get(0));
}

TEST(NativeState, NativeFunctionPassesResultsOnlyOnSuccess)
{
    // A native that reads argument 0 as int32 and returns twice its value. It returns false right
    // after a failed check, so the check's own error stands.
    auto Double = [](CNativeState* pState, int, void*) {
        int32_t i;
        if (!pState->CheckNumber(0, i))
            return false;
        pState->m_RVal.AddNumber(i * 2);
        return true;
    };
    // The descriptor gives a name, a type string and an entry. The unary plus turns the
    // captureless lambda into a plain function pointer.
    auto pFunction = Strong<CNativeFunction>::Adopt(new CNativeFunction(nullptr, {"double", "i", +Double}, nullptr));
    CReturnValue Results;
    // A leftover null is put in Results first; the count of one afterwards shows it does not
    // survive a successful call.
    Results.AddNull();
    ASSERT_TRUE(pFunction->Call(Args().Int(21), &Results));
    ASSERT_EQ(Results.GetCount(), 1u);
    EXPECT_EQ(static_cast<CArgumentInteger*>(Results.Get(0))->m_Value, 42);

    CReturnValue Failed;
    // "x" fails the integer check, so the call returns false, Failed stays empty and the error
    // text is the check's own.
    EXPECT_FALSE(pFunction->Call(Args().Str("x"), &Failed));
    EXPECT_EQ(Failed.GetCount(), 0u);
    EXPECT_STREQ(GetLastErrorText(), "Expected integer for argument 1");
}
