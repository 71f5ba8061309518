// The built-in script library, driven through the reflection tree as a binding
// would: colours, the polygon test, vector and matrix maths against known
// values, binary streams, the text reader and cross-language calls.
#include "ArgumentTestUtil.h"

#include "Engine/Objects/ObjectValue.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeFunction.h"
#include "Engine/Script/Reflection.h"
#include "Engine/Script/ScriptLibrary.h"
#include "Engine/Script/ScriptStream.h"
#include "Engine/Script/Scripting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// Tolerance for the comparisons whose results pass through trigonometry, square roots or a matrix
// inverse; exact products and sums are checked with plain equality instead.
constexpr float EPSILON = 1e-5f;

// Fixture that holds one scripting instance with the library registered; gtest builds a fresh
// fixture for each test, so state such as constructed objects never leaks between tests.
class ScriptLibrary : public testing::Test
{
protected:
    ScriptLibrary()
    {
        // The three registrations fill the root namespace with the free functions, the reflection
        // namespace and the well-known classes that every test below looks up by name.
        RegisterLibraryFunctions(&m_Scripting);
        RegisterReflectionFunctions(&m_Scripting);
        RegisterLibraryClasses(&m_Scripting);
    }

    ReflectedNamespace* Root() { return m_Scripting.GetRoot(); }

    SCallResult CallRoot(const char* szName, CArgumentArray& Arguments)
    {
        // Resolves a free function on the root namespace by name and invokes it as a binding
        // would, with no 'this'.
        return CallNative(Root()->FindFunction(szName), Arguments, &m_Scripting);
    }
    SCallResult CallMethod(ReflectedClass* pClass, const char* szName, CBaseObject* pThis, CArgumentArray& Arguments)
    {
        // Methods receive the object as 'this'; passing null or an object of another class is how
        // the refusal tests reach the 'this' checks.
        return CallNative(pClass->GetFunction(szName), Arguments, &m_Scripting, pThis);
    }
    SCallResult CallMethod(ReflectedClass* pClass, const char* szName, CBaseObject* pThis)
    {
        // Methods without arguments still need an argument array, so an empty one is supplied.
        Args None;
        return CallMethod(pClass, szName, pThis, None);
    }
    SCallResult GetProperty(ReflectedClass* pClass, const char* szName, CBaseObject* pThis)
    {
        ReflectedProperty* pProperty = pClass->GetProperty(szName);
        Args None;
        // Properties are reached through their getter, with the property's own user data, exactly
        // as a script read would be, so the result comes back as a call result rather than a raw
        // value.
        return CallNative(pProperty->m_Getter, pProperty->m_pUserData, None, &m_Scripting, pThis);
    }
    SCallResult SetProperty(ReflectedClass* pClass, const char* szName, CBaseObject* pThis, CArgumentArray& Value)
    {
        ReflectedProperty* pProperty = pClass->GetProperty(szName);
        // The setter gets the new value as its only argument; tests check m_bOk to see whether the
        // write was accepted.
        return CallNative(pProperty->m_Setter, pProperty->m_pUserData, Value, &m_Scripting, pThis);
    }
    // A new instance made by the class's constructor with these arguments.
    Strong<CBaseObject> Construct(ReflectedClass* pClass, CArgumentArray& Arguments)
    {
        // Goes through the class's registered constructor rather than creating the object
        // directly, so argument conversion and defaults are exercised too.
        SCallResult Result = CallNative(pClass->m_Constructor, pClass->m_pConstructorUserData, Arguments, &m_Scripting);
        // A failed construction is recorded as a test failure here; tests that expect the
        // constructor to refuse call CallNative themselves instead.
        EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
        // The constructor returns an object argument; the wrapped object is unboxed so tests can
        // inspect it or pass it as 'this'. Null comes back when there was no result.
        return Result.m_pResult ? Strong<CBaseObject>(static_cast<CArgumentObject*>(Result.m_pResult.Get())->GetObject())
                                : nullptr;
    }

    // Owns the reflection tree that all helpers and tests resolve names against.
    CScripting m_Scripting;
};

int32_t Int(const SCallResult& Result)
{
    // Each unpacking helper records a failed call but still returns a fallback, so one bad call
    // reports its error instead of stopping the test.
    EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
    int32_t i = 0;
    if (Result.m_pResult)
        Result.m_pResult->ToNumber(i);
    // Falls back to 0 when the call produced no value.
    return i;
}

float Number(const SCallResult& Result)
{
    EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
    // NaN as the fallback makes any following equality check fail, so a missing result can never
    // pass by matching an expected 0.
    float f = NAN;
    if (Result.m_pResult)
        Result.m_pResult->ToNumber(f);
    return f;
}

bool Bool(const SCallResult& Result)
{
    EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
    // False is returned both for a missing result and for a boolean holding false.
    return Result.m_pResult && static_cast<CArgumentBoolean*>(Result.m_pResult.Get())->m_bValue;
}

std::string Text(const SCallResult& Result)
{
    EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
    // Non-string results are turned into a marker text that no expected value equals, so a wrong
    // type shows up in the failure message.
    if (!Result.m_pResult || Result.m_pResult->GetType() != ARGUMENT_STRING)
        return "(no string)";
    return std::string(static_cast<CArgumentString*>(Result.m_pResult.Get())->GetView());
}

CVector2D Vector2(const SCallResult& Result)
{
    EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
    // A wrong result type is reported separately from the call's own success.
    EXPECT_TRUE(Result.m_pResult && Result.m_pResult->GetType() == ARGUMENT_VECTOR2D);
    // Falls back to the zero vector when the call gave no result.
    return Result.m_pResult ? static_cast<CArgumentVector2D*>(Result.m_pResult.Get())->m_Value : CVector2D{};
}

CVector3D Vector3(const SCallResult& Result)
{
    EXPECT_TRUE(Result.m_bOk) << Result.m_strError;
    EXPECT_TRUE(Result.m_pResult && Result.m_pResult->GetType() == ARGUMENT_VECTOR3D);
    return Result.m_pResult ? static_cast<CArgumentVector3D*>(Result.m_pResult.Get())->m_Value : CVector3D{};
}

void ExpectNear(const CVector2D& a, const CVector2D& b)
{
    EXPECT_NEAR(a.x, b.x, EPSILON);
    EXPECT_NEAR(a.y, b.y, EPSILON);
}

void ExpectNear(const CVector3D& a, const CVector3D& b)
{
    EXPECT_NEAR(a.x, b.x, EPSILON);
    EXPECT_NEAR(a.y, b.y, EPSILON);
    EXPECT_NEAR(a.z, b.z, EPSILON);
}

void ExpectNear(const CMatrix4x4& a, const CMatrix4x4& b)
{
    // Compares all 16 elements; the index in the message points at the first one that differs.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], EPSILON) << "element " << i;
}

} // namespace

TEST_F(ScriptLibrary, ToColourPacksArgbWithOpaqueDefault)
{
    // Three components give opaque red: alpha defaults to 0xFF and the layout is A R G B from the
    // top byte down.
    EXPECT_EQ(static_cast<uint32_t>(Int(CallRoot("toColour", Args().Int(255).Int(0).Int(0)))), 0xFFFF0000u);
    // The fourth argument is alpha in the top byte: A=4, R=1, G=2, B=3 packs to 0x04010203, which
    // is 67174915.
    EXPECT_EQ(Int(CallRoot("toColour", Args().Int(1).Int(2).Int(3).Int(4))), 67174915);
    // Each component is reduced to one byte: 257 keeps 0x01, 2.9 truncates to 2, -1 becomes 0xFF,
    // with alpha again defaulting to 0xFF.
    EXPECT_EQ(static_cast<uint32_t>(Int(CallRoot("toColour", Args().Int(257).Float(2.9f).Int(-1)))), 0xFF0102FFu);
    // Blue is required; with only two components the call is refused at the third argument.
    EXPECT_EQ(CallRoot("toColour", Args().Int(1).Int(2)).m_strError, "Expected integer for argument 3");
}

TEST_F(ScriptLibrary, InPolyIsTheCrossingNumberTest)
{
    // The first vector is the point under test and the rest are the polygon's vertices in order,
    // here the unit square.
    auto Square = [](float px, float py) {
        Args a;
        a.Vec2(px, py).Vec2(0, 0).Vec2(1, 0).Vec2(1, 1).Vec2(0, 1);
        return a;
    };
    Args Inside = Square(0.5f, 0.5f), Outside = Square(1.5f, 0.5f), Below = Square(0.5f, -0.5f);
    EXPECT_TRUE(Bool(CallRoot("inPoly", Inside)));
    EXPECT_FALSE(Bool(CallRoot("inPoly", Outside)));
    EXPECT_FALSE(Bool(CallRoot("inPoly", Below)));
    // A point with no vertices is outside rather than an error.
    EXPECT_FALSE(Bool(CallRoot("inPoly", Args().Vec2(0, 0))));

    // An L shape: the notch is outside, the foot inside.
    auto L = [](float px, float py) {
        Args a;
        // Six vertices form an L whose top-right quarter is cut away, so a test that only used the
        // bounding box would wrongly accept the notch.
        a.Vec2(px, py).Vec2(0, 0).Vec2(2, 0).Vec2(2, 1).Vec2(1, 1).Vec2(1, 2).Vec2(0, 2);
        return a;
    };
    Args Notch = L(1.5f, 1.5f), Foot = L(1.5f, 0.5f), Leg = L(0.5f, 1.5f);
    EXPECT_FALSE(Bool(CallRoot("inPoly", Notch)));
    EXPECT_TRUE(Bool(CallRoot("inPoly", Foot)));
    EXPECT_TRUE(Bool(CallRoot("inPoly", Leg)));

    Args Vertices;
    Vertices.Vec2(0, 0);
    // 128 vertices on the unit circle plus the point is the largest call accepted; the extra
    // vertex added below goes one past the limit.
    for (int i = 0; i < 128; ++i)
        Vertices.Vec2(std::cos(i * 0.049f), std::sin(i * 0.049f));
    EXPECT_TRUE(CallRoot("inPoly", Vertices).m_bOk);
    Vertices.Vec2(1, 0);
    EXPECT_EQ(CallRoot("inPoly", Vertices).m_strError, "Too many points");
    // Every argument after the point must be a vector; the integer is refused at the position it
    // occupies.
    EXPECT_EQ(CallRoot("inPoly", Args().Vec2(0, 0).Int(3)).m_strError, "Expected Vector2D for argument 2");
}

TEST_F(ScriptLibrary, Vec2InterpolatesLinearlyAndSpherically)
{
    ReflectedClass* pVec2 = Root()->GetWellKnownClass(WELLKNOWN_VEC2);
    Strong<CBaseObject> pZero = Construct(pVec2, Args());
    // With no arguments the constructor gives the zero vector.
    EXPECT_EQ(static_cast<CObjectValue<CVector2D>*>(pZero.Get())->m_Value, (CVector2D{0, 0}));
    // Integer and float arguments are both accepted for the components, and a double is accepted
    // by the setter below.
    Strong<CBaseObject> p = Construct(pVec2, Args().Float(1).Int(2));
    EXPECT_EQ(Number(GetProperty(pVec2, "y", p.Get())), 2.0f);
    EXPECT_TRUE(SetProperty(pVec2, "x", p.Get(), Args().Double(1.0)).m_bOk);

    // this = (1, 2), other = (3, 6)
    EXPECT_EQ(Vector2(CallMethod(pVec2, "interpolate", p.Get(), Args().Vec2(3, 6).Float(0.5f))), (CVector2D{2, 4}));
    // A factor above 1 is clamped, so the result stops at the other vector instead of
    // overshooting.
    EXPECT_EQ(Vector2(CallMethod(pVec2, "interpolate", p.Get(), Args().Vec2(3, 6).Float(2))), (CVector2D{3, 6}));
    EXPECT_EQ(Vector2(CallMethod(pVec2, "interpolate", p.Get(), Args().Vec2(3, 6).Float(-3))), (CVector2D{-1, -2}));
    // Extrapolation is not clamped: (1, 2) + (2, 4) * 2 = (5, 10).
    EXPECT_EQ(Vector2(CallMethod(pVec2, "extrapolate", p.Get(), Args().Vec2(3, 6).Float(2))), (CVector2D{5, 10}));
    // Adds a vector given as length and angle: length 2 at a quarter turn is (0, 2), so (1, 2)
    // becomes (1, 4).
    ExpectNear(Vector2(CallMethod(pVec2, "addPolar", p.Get(), Args().Float(2).Float(std::numbers::pi_v<float> / 2))),
               {1, 4});
    // Returns the length and the angle from the x axis: (1, 2) has length sqrt(5) and angle
    // atan2(2, 1).
    ExpectNear(Vector2(CallMethod(pVec2, "cartesianToPolar", p.Get())), {std::sqrt(5.0f), std::atan2(2.0f, 1.0f)});

    // Quarter turn between unit vectors: half way is the diagonal, all the way the other vector.
    Strong<CBaseObject> pUnit = Construct(pVec2, Args().Float(1).Float(0));
    const float fHalf = std::sqrt(0.5f);
    ExpectNear(Vector2(CallMethod(pVec2, "sphericalInterpolate", pUnit.Get(), Args().Vec2(0, 1).Float(0.5f))),
               {fHalf, fHalf});
    // The factor 5 is clamped to 1, so the result is the other vector.
    ExpectNear(Vector2(CallMethod(pVec2, "sphericalInterpolate", pUnit.Get(), Args().Vec2(0, 1).Float(5))), {0, 1});
    // Extrapolating a quarter turn by 2 gives a half turn, from (1, 0) to (-1, 0).
    ExpectNear(Vector2(CallMethod(pVec2, "sphericalExtrapolate", pUnit.Get(), Args().Vec2(0, 1).Float(2))), {-1, 0});
    // Parallel vectors whose dot product rounds above 1 stay finite.
    CVector2D vecSame = Vector2(
        CallMethod(pVec2, "sphericalInterpolate", pUnit.Get(), Args().Vec2(1.0000001f, 0).Float(0.5f)));
    // A dot product just above 1 would be out of range for an inverse cosine; the method must
    // still produce finite numbers.
    EXPECT_TRUE(std::isfinite(vecSame.x) && std::isfinite(vecSame.y));

    // The text form prints each component with three decimals.
    EXPECT_EQ(Text(CallNative(pVec2->m_ToString, pVec2->m_pToStringUserData, Args().Get(), &m_Scripting, p.Get())),
              "X: 1.000 Y: 2.000");
}

TEST_F(ScriptLibrary, VectorMethodsRefuseTheWrongThis)
{
    ReflectedClass* pVec2 = Root()->GetWellKnownClass(WELLKNOWN_VEC2);
    ReflectedClass* pVec3 = Root()->GetWellKnownClass(WELLKNOWN_VEC3);
    Strong<CBaseObject> p3 = Construct(pVec3, Args());
    // A method called with an object of another reflected class is refused by name before any data
    // is touched.
    EXPECT_EQ(CallMethod(pVec2, "cartesianToPolar", p3.Get()).m_strError, "Vec2 expected for 'this'");
    // A null 'this' has its own error, distinct from the wrong-class one.
    EXPECT_EQ(CallMethod(pVec2, "cartesianToPolar", nullptr).m_strError, "'this' is null");
    // An object that claims the class but is not a vector box is refused, not misread.
    auto pImpostor = Strong<CObjectValue<int>>::Adopt(new CObjectValue<int>(5));
    // The impostor claims the Vec3 class but holds an int, so the check must look at the object's
    // real type, not only its reflected class.
    pImpostor->SetReflectedClass(pVec3);
    EXPECT_EQ(CallMethod(pVec3, "normalise", pImpostor.Get()).m_strError, "Vec3 expected for 'this'");
}

TEST_F(ScriptLibrary, Vec3ProductsLengthsAndCoordinates)
{
    ReflectedClass* pVec3 = Root()->GetWellKnownClass(WELLKNOWN_VEC3);
    // (3, 4, 0) is used throughout so lengths and distances come out as whole numbers.
    Strong<CBaseObject> p = Construct(pVec3, Args().Int(3).Int(4).Int(0));
    auto* pValue = static_cast<CObjectValue<CVector3D>*>(p.Get());
    EXPECT_EQ(Number(GetProperty(pVec3, "length", p.Get())), 5.0f);
    EXPECT_EQ(Number(GetProperty(pVec3, "squaredLength", p.Get())), 25.0f);
    // Length is read-only; only the components can be written.
    EXPECT_TRUE(pVec3->GetProperty("length")->IsReadOnly());
    // (3, 4, 0) . (-1, 2, 7) = -3 + 8 + 0 = 5.
    EXPECT_EQ(Number(CallMethod(pVec3, "dotProduct", p.Get(), Args().Vec3(-1, 2, 7))), 5.0f);
    // The absolute version sums the absolute products: 3 + 8 + 0 = 11.
    EXPECT_EQ(Number(CallMethod(pVec3, "absDotProduct", p.Get(), Args().Vec3(-1, 2, 7))), 11.0f);
    // The two points differ only in z by 12, so the distance is 12 and its square 144.
    EXPECT_EQ(Number(CallMethod(pVec3, "distance", p.Get(), Args().Vec3(3, 4, 12))), 12.0f);
    EXPECT_EQ(Number(CallMethod(pVec3, "squaredDistance", p.Get(), Args().Vec3(3, 4, 12))), 144.0f);
    // Average of each component: ((3+5)/2, (4+0)/2, (0+2)/2) = (4, 2, 1).
    EXPECT_EQ(Vector3(CallMethod(pVec3, "midPoint", p.Get(), Args().Vec3(5, 0, 2))), (CVector3D{4, 2, 1}));
    // (3, 4, 0) x (0, 0, 1) = (4*1 - 0*0, 0*0 - 3*1, 0) = (4, -3, 0).
    EXPECT_EQ(Vector3(CallMethod(pVec3, "crossProduct", p.Get(), Args().Vec3(0, 0, 1))), (CVector3D{4, -3, 0}));
    // The polar offset lies in the xy plane: length 1 at angle pi is (-1, 0), and z is left alone.
    ExpectNear(Vector3(CallMethod(pVec3, "addPolar", p.Get(), Args().Float(1).Float(std::numbers::pi_v<float>))),
               {2, 4, 0});
    // With the second angle 0 the whole offset of 2 goes along z, whatever the third angle is,
    // which fits the polar angle being measured from the z axis.
    ExpectNear(Vector3(CallMethod(pVec3, "addSpherical", p.Get(), Args().Float(2).Float(0).Float(1))), {3, 4, 2});
    // Length 5 and angle atan2(4, 3) in the xy plane; the third component comes out 0 for this
    // vector.
    ExpectNear(Vector3(CallMethod(pVec3, "cartesianToPolar", p.Get())), {5, std::atan2(4.0f, 3.0f), 0});
    // The spherical form gives length, angle from the z axis (a quarter turn, since z is 0) and
    // angle in the xy plane.
    ExpectNear(Vector3(CallMethod(pVec3, "cartesianToSpherical", p.Get())),
               {5, std::numbers::pi_v<float> / 2, std::atan2(4.0f, 3.0f)});
    // Halfway from (3, 4, 0) to (5, 4, 2) is (4, 4, 1).
    EXPECT_EQ(Vector3(CallMethod(pVec3, "interpolate", p.Get(), Args().Vec3(5, 4, 2).Float(0.5f))), (CVector3D{4, 4, 1}));

    // Normalising returns the length the vector had and rewrites it in place, so the stored value
    // becomes (3, 4, 0) / 5.
    EXPECT_EQ(Number(CallMethod(pVec3, "normalise", p.Get())), 5.0f);
    ExpectNear(pValue->m_Value, {0.6f, 0.8f, 0});

    Strong<CBaseObject> pOrigin = Construct(pVec3, Args());
    // The zero vector has no direction: normalise returns 0 and leaves it as is instead of
    // dividing by zero.
    EXPECT_EQ(Number(CallMethod(pVec3, "normalise", pOrigin.Get())), 0.0f);
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pOrigin.Get())->m_Value, (CVector3D{0, 0, 0}));
    // The zero vector converts to all zeros rather than to NaN angles.
    EXPECT_EQ(Vector3(CallMethod(pVec3, "cartesianToSpherical", pOrigin.Get())), (CVector3D{0, 0, 0}));

    Strong<CBaseObject> pHuge = Construct(pVec3, Args().Float(1e38f).Float(-1e38f).Float(1e38f));
    // Components this large are expected to make the text form fail with an error instead of
    // returning a string.
    EXPECT_EQ(CallNative(pVec3->m_ToString, pVec3->m_pToStringUserData, Args().Get(), &m_Scripting, pHuge.Get()).m_strError,
              "Unable to generate the string");
}

TEST_F(ScriptLibrary, MatrixBuildersFollowTheRowVectorConvention)
{
    ReflectedClass* pMatrix = Root()->GetWellKnownClass(WELLKNOWN_MATRIX4X4);
    // The constructor with no arguments gives the identity matrix.
    Strong<CBaseObject> p = Construct(pMatrix, Args());
    CMatrix4x4& m = static_cast<CObjectValue<CMatrix4x4>*>(p.Get())->m_Value;
    EXPECT_EQ(m, CMatrix4x4::Identity());

    // Property mRC names row R and column C from 1, stored row by row, so m12 is element 1 and m41
    // is element 12.
    EXPECT_TRUE(SetProperty(pMatrix, "m12", p.Get(), Args().Float(7)).m_bOk);
    EXPECT_EQ(m.m[1], 7.0f);
    EXPECT_EQ(Number(GetProperty(pMatrix, "m41", p.Get())), 0.0f);
    EXPECT_TRUE(CallMethod(pMatrix, "setIdentity", p.Get()).m_bOk);

    // Translation sits in the fourth row (m41, m42, m43), as vectors are rows multiplied on the
    // left.
    EXPECT_TRUE(CallMethod(pMatrix, "setTranslate", p.Get(), Args().Vec3(10, 20, 30)).m_bOk);
    EXPECT_EQ(Number(GetProperty(pMatrix, "m41", p.Get())), 10.0f);
    // (1, 2, 3) moved by (10, 20, 30) is (11, 22, 33).
    EXPECT_EQ(Vector3(CallMethod(pMatrix, "transformCoordinate", p.Get(), Args().Vec3(1, 2, 3))), (CVector3D{11, 22, 33}));
    // Row 3, counted from 0, is the translation row.
    EXPECT_EQ(Vector3(CallMethod(pMatrix, "getVector3", p.Get(), Args().Int(3))), (CVector3D{10, 20, 30}));

    // Each set builder replaces the whole matrix, so the earlier translation no longer applies.
    EXPECT_TRUE(CallMethod(pMatrix, "setScale", p.Get(), Args().Vec3(2, 3, 4)).m_bOk);
    EXPECT_EQ(Vector3(CallMethod(pMatrix, "transformCoordinate", p.Get(), Args().Vec3(1, 1, 1))), (CVector3D{2, 3, 4}));

    const float fQuarter = std::numbers::pi_v<float> / 2;
    EXPECT_TRUE(CallMethod(pMatrix, "setRotateZ", p.Get(), Args().Float(fQuarter)).m_bOk);
    // A quarter turn about z takes x to y, about x takes y to z, and about y takes z to x; each
    // call replaces the previous rotation.
    ExpectNear(Vector3(CallMethod(pMatrix, "transformCoordinate", p.Get(), Args().Vec3(1, 0, 0))), {0, 1, 0});
    EXPECT_TRUE(CallMethod(pMatrix, "setRotateX", p.Get(), Args().Float(fQuarter)).m_bOk);
    ExpectNear(Vector3(CallMethod(pMatrix, "transformCoordinate", p.Get(), Args().Vec3(0, 1, 0))), {0, 0, 1});
    EXPECT_TRUE(CallMethod(pMatrix, "setRotateY", p.Get(), Args().Float(fQuarter)).m_bOk);
    ExpectNear(Vector3(CallMethod(pMatrix, "transformCoordinate", p.Get(), Args().Vec3(0, 0, 1))), {1, 0, 0});

    EXPECT_TRUE(CallMethod(pMatrix, "setRotate", p.Get(), Args().Vec3(0.3f, -0.7f, 1.1f)).m_bOk);
    // The combined rotation applies x first, then y, then z, since row vectors are transformed
    // left to right.
    ExpectNear(m, CMatrix4x4::RotationX(0.3f) * CMatrix4x4::RotationY(-0.7f) * CMatrix4x4::RotationZ(1.1f));
    // A pure rotation has determinant 1.
    EXPECT_FLOAT_EQ(m.Determinant(), 1.0f);
}

TEST_F(ScriptLibrary, MatrixProductsAndInverse)
{
    ReflectedClass* pMatrix = Root()->GetWellKnownClass(WELLKNOWN_MATRIX4X4);
    Strong<CBaseObject> p = Construct(pMatrix, Args());
    CMatrix4x4& m = static_cast<CObjectValue<CMatrix4x4>*>(p.Get())->m_Value;
    CMatrix4x4 A, B;
    // A counts 1 to 16 and B counts down 16 to 1, so no two products can be mistaken for each
    // other.
    for (int i = 0; i < 16; ++i)
    {
        A.m[i] = static_cast<float>(i + 1);
        B.m[i] = static_cast<float>(16 - i);
    }
    // Row-by-column, worked out by hand for the first row: (1 2 3 4) against B's columns.
    EXPECT_TRUE(CallMethod(pMatrix, "setMultiply", p.Get(), Args().Matrix(A).Matrix(B)).m_bOk);
    // Element 0 is row 0 of A, (1 2 3 4), against column 0 of B, (16 12 8 4), which is 80.
    EXPECT_EQ(m.m[0], 1 * 16 + 2 * 12 + 3 * 8 + 4 * 4);
    EXPECT_EQ(m.m[1], 1 * 15 + 2 * 11 + 3 * 7 + 4 * 3);
    EXPECT_EQ(m.m[15], 13 * 13 + 14 * 9 + 15 * 5 + 16 * 1);
    EXPECT_EQ(m, A * B);

    CMatrix4x4 T = CMatrix4x4::Translation({1, 2, 3}), S = CMatrix4x4::Scale({2, 2, 2});
    // More than two matrices are accepted and multiplied left to right.
    EXPECT_TRUE(CallMethod(pMatrix, "setMultiply", p.Get(), Args().Matrix(T).Matrix(S).Matrix(T)).m_bOk);
    EXPECT_EQ(m, T * S * T);
    EXPECT_TRUE(CallMethod(pMatrix, "setIdentity", p.Get()).m_bOk);
    EXPECT_TRUE(CallMethod(pMatrix, "multiply", p.Get(), Args().Matrix(T).Matrix(S)).m_bOk);
    // Starting from identity the result acts as translate by (1, 2, 3) then scale by 2, so the
    // origin goes to (2, 4, 6).
    EXPECT_EQ(Vector3(CallMethod(pMatrix, "transformCoordinate", p.Get(), Args().Vec3(0, 0, 0))), (CVector3D{2, 4, 6}));
    // With no argument the first matrix is reported missing; setMultiply needs at least two.
    EXPECT_EQ(CallMethod(pMatrix, "multiply", p.Get()).m_strError, "Expected Matrix4x4 for argument 1");
    EXPECT_EQ(CallMethod(pMatrix, "setMultiply", p.Get(), Args().Matrix(T)).m_strError,
              "Expected Matrix4x4 for argument 2");

    CMatrix4x4 M = CMatrix4x4::Rotation({0.4f, 0.2f, -1.3f}) * CMatrix4x4::Scale({2, 4, 0.5f}) *
                   CMatrix4x4::Translation({5, -6, 7});
    // The return value is the determinant of the inverse: rotation and translation keep 1 and the
    // scale contributes 2 * 4 * 0.5 = 4, so the result is 1 / 4.
    EXPECT_NEAR(Number(CallMethod(pMatrix, "setInverse", p.Get(), Args().Matrix(M))), 1.0f / 4.0f, EPSILON);
    ExpectNear(m * M, CMatrix4x4::Identity());
    // The inverse must work from both sides.
    ExpectNear(M * m, CMatrix4x4::Identity());

    CMatrix4x4 Before = m;
    // The matrix passed here is treated as singular: the call succeeds but returns nil.
    SCallResult Singular = CallMethod(pMatrix, "setInverse", p.Get(), Args().Matrix(CMatrix4x4()));
    ASSERT_TRUE(Singular.m_bOk);
    EXPECT_EQ(Singular.m_pResult->GetType(), ARGUMENT_NIL);
    // A singular input leaves the target matrix unchanged.
    EXPECT_EQ(m, Before);
}

TEST_F(ScriptLibrary, MatrixElementAccessChecksTheIndex)
{
    ReflectedClass* pMatrix = Root()->GetWellKnownClass(WELLKNOWN_MATRIX4X4);
    Strong<CBaseObject> p = Construct(pMatrix, Args());
    // Element indices run from 0 to 15 in storage order, so 15 is m44.
    EXPECT_TRUE(CallMethod(pMatrix, "setElement", p.Get(), Args().Int(15).Float(2)).m_bOk);
    EXPECT_EQ(Number(CallMethod(pMatrix, "getElement", p.Get(), Args().Int(15))), 2.0f);
    EXPECT_EQ(Number(GetProperty(pMatrix, "m44", p.Get())), 2.0f);
    // getElement accepts 0 to 15 and getVector3 0 to 3; indices just outside each range, including
    // negatives, fail with the same message.
    const std::pair<const char*, int> Refused[] = {{"getElement", 16}, {"getElement", -1}, {"getVector3", 4}};
    for (const auto& [szMethod, iIndex] : Refused)
    {
        EXPECT_EQ(CallMethod(pMatrix, szMethod, p.Get(), Args().Int(iIndex)).m_strError, "invalid index") << iIndex;
    }
    // The setter checks the index too, so nothing past the 16 elements is written.
    EXPECT_EQ(CallMethod(pMatrix, "setElement", p.Get(), Args().Int(16).Float(0)).m_strError, "invalid index");
    // Argument types are checked before any index or inverse work is done.
    EXPECT_EQ(CallMethod(pMatrix, "setInverse", p.Get(), Args().Vec3(1, 2, 3)).m_strError,
              "Expected Matrix4x4 for argument 1");
}

TEST_F(ScriptLibrary, StreamReadsAndWritesLittleEndianNumbersAndStrings)
{
    ReflectedClass* pStream = Root()->GetWellKnownClass(WELLKNOWN_STREAM);
    auto pData = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // The script stream wraps the in-memory data, and the test writes and reads through the script
    // methods while inspecting the raw bytes through pData.
    auto p = Strong<CScriptStream>::Adopt(new CScriptStream(pData.Get(), pStream));

    const char* rgszWriters[] = {"writeInt8", "writeUInt8", "writeInt16", "writeUInt16", "writeInt32", "writeUInt32"};
    // -1 written at every width gives all-ones bytes: 1 + 1 + 2 + 2 + 4 + 4 = 14 bytes of FF.
    for (const char* szWriter : rgszWriters)
        EXPECT_TRUE(CallMethod(pStream, szWriter, p.Get(), Args().Int(-1)).m_bOk) << szWriter;
    EXPECT_TRUE(CallMethod(pStream, "writeInt64", p.Get(), Args().Long(-2)).m_bOk);
    // The largest 64-bit unsigned value comes in as a double and is written as eight FF bytes.
    EXPECT_TRUE(CallMethod(pStream, "writeUInt64", p.Get(), Args().Double(18446744073709551615.0)).m_bOk);
    EXPECT_TRUE(CallMethod(pStream, "writeFloat", p.Get(), Args().Float(1.5f)).m_bOk);
    EXPECT_TRUE(CallMethod(pStream, "writeDouble", p.Get(), Args().Double(-0.25)).m_bOk);
    // A string is written with a one-byte length before its characters (03 61 62 63), while
    // writeBytes below writes raw bytes with no length.
    EXPECT_TRUE(CallMethod(pStream, "writeString", p.Get(), Args().Str("abc")).m_bOk);
    EXPECT_TRUE(CallMethod(pStream, "writeBytes", p.Get(), Args().Str("xy")).m_bOk);
    EXPECT_TRUE(CallMethod(pStream, "writeBytes", p.Get(), Args().Value(new CArgumentBytes("\x00\x01", 2))).m_bOk);
    // An empty byte value writes nothing and still succeeds.
    EXPECT_TRUE(CallMethod(pStream, "writeBytes", p.Get(), Args().Value(new CArgumentBytes())).m_bOk);
    // Every number is little-endian: 1.5f is 00 00 C0 3F and -0.25 is 00 00 00 00 00 00 D0 BF.
    EXPECT_EQ(ToHex(pData->GetData(), pData->GetSize()),
              "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
              "00 00 C0 3F 00 00 00 00 00 00 D0 BF 03 61 62 63 78 79 00 01");
    EXPECT_EQ(CallMethod(pStream, "writeBytes", p.Get(), Args().Int(1)).m_strError, "Expected bytes for argument 1");

    EXPECT_EQ(GetProperty(pStream, "length", p.Get()).m_pResult->GetType(), ARGUMENT_LONGINTEGER);
    // 14 + 8 + 8 + 4 + 8 + 4 + 2 + 2 = 50 bytes in all.
    EXPECT_EQ(Int(GetProperty(pStream, "length", p.Get())), 50);
    // The data is rewound directly, so the reads below start from the first byte.
    pData->Seek(0, SEEK_ORIGIN_SET);
    // Unsigned 32-bit reads come back as a 32-bit integer argument, so all-ones reads as -1 rather
    // than 4294967295.
    const std::pair<const char*, int32_t> Readers[] = {{"readInt8", -1},  {"readUInt8", 255},   {"readInt16", -1},
                                                       {"readUInt16", 65535}, {"readInt32", -1}, {"readUInt32", -1}};
    for (const auto& [szReader, iExpected] : Readers)
    {
        SCallResult Result = CallMethod(pStream, szReader, p.Get());
        EXPECT_EQ(Result.m_pResult->GetType(), ARGUMENT_INTEGER) << szReader;
        EXPECT_EQ(Int(Result), iExpected) << szReader;
    }
    SCallResult Int64 = CallMethod(pStream, "readInt64", p.Get());
    EXPECT_EQ(Int64.m_pResult->GetType(), ARGUMENT_LONGINTEGER);
    EXPECT_EQ(static_cast<CArgumentLongInteger*>(Int64.m_pResult.Get())->m_Value, -2);
    // The unsigned 64-bit read also returns a signed long, so the maximum value reads as -1.
    EXPECT_EQ(static_cast<CArgumentLongInteger*>(CallMethod(pStream, "readUInt64", p.Get()).m_pResult.Get())->m_Value, -1);
    EXPECT_EQ(Number(CallMethod(pStream, "readFloat", p.Get())), 1.5f);
    EXPECT_EQ(CallMethod(pStream, "readDouble", p.Get()).m_pResult->GetType(), ARGUMENT_DOUBLE);
    EXPECT_EQ(Text(CallMethod(pStream, "readString", p.Get())), "abc");
    // The string started at byte 42 (after 14 + 8 + 8 + 4 + 8) and took 1 + 3 bytes, leaving the
    // position at 46.
    EXPECT_EQ(Int(GetProperty(pStream, "position", p.Get())), 46);
    // Only 4 bytes remain after 46, so asking for 5 fails as a whole instead of returning a short
    // read.
    EXPECT_EQ(CallMethod(pStream, "readBytes", p.Get(), Args().Int(5)).m_strError, "unable to read");
    // The position is set back to 46 so the next read begins where the raw bytes start, whatever
    // the failed read left behind.
    pData->Seek(46, SEEK_ORIGIN_SET);
    SCallResult Bytes = CallMethod(pStream, "readBytes", p.Get(), Args().Int(4));
    ASSERT_EQ(Bytes.m_pResult->GetType(), ARGUMENT_BYTES);
    EXPECT_EQ(static_cast<CArgumentBytes*>(Bytes.m_pResult.Get())->GetView(), std::string_view("xy\0\1", 4));
    EXPECT_EQ(CallMethod(pStream, "readInt8", p.Get()).m_strError, "unable to read");
    // A string read at the end fails with its own message.
    EXPECT_EQ(CallMethod(pStream, "readString", p.Get()).m_strError, "unable to read string");
    pData->Seek(46, SEEK_ORIGIN_SET);
    EXPECT_EQ(CallMethod(pStream, "readBytes", p.Get(), Args().Int(-1)).m_strError, "unable to read"); // 4 GiB asked
}

TEST_F(ScriptLibrary, StreamMembersFailOnceClosed)
{
    ReflectedClass* pStream = Root()->GetWellKnownClass(WELLKNOWN_STREAM);
    auto pData = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    auto p = Strong<CScriptStream>::Adopt(new CScriptStream(pData.Get(), pStream));
    // Two lines separated by CR LF, with no line break after the last one.
    pData->Write("one\r\ntwo", 8);
    pData->Seek(0, SEEK_ORIGIN_SET);
    EXPECT_TRUE(pStream->GetFunction("readLine")->IsObsolete());
    // The CR LF pair is removed, and the final line is returned even without a terminator.
    EXPECT_EQ(Text(CallMethod(pStream, "readLine", p.Get())), "one");
    EXPECT_EQ(Text(CallMethod(pStream, "readLine", p.Get())), "two");
    // Once the data is used up, readLine gives nil rather than an empty string.
    EXPECT_EQ(CallMethod(pStream, "readLine", p.Get()).m_pResult->GetType(), ARGUMENT_NIL);

    EXPECT_TRUE(CallMethod(pStream, "close", p.Get()).m_bOk);
    // Closing releases the script stream's reference to the data, leaving only the test's own.
    EXPECT_EQ(pData->GetRefCount(), 1);
    // A second close is an error; properties report the same message, while methods report "stream
    // closed".
    EXPECT_EQ(CallMethod(pStream, "close", p.Get()).m_strError, "stream already closed");
    EXPECT_EQ(GetProperty(pStream, "length", p.Get()).m_strError, "stream already closed");
    EXPECT_EQ(GetProperty(pStream, "position", p.Get()).m_strError, "stream already closed");
    for (const char* szMethod : {"readInt8", "readString", "readLine", "readDouble"})
        EXPECT_EQ(CallMethod(pStream, szMethod, p.Get()).m_strError, "stream closed") << szMethod;
    EXPECT_EQ(CallMethod(pStream, "writeInt32", p.Get(), Args().Int(1)).m_strError, "stream closed");
}

TEST_F(ScriptLibrary, TextReaderReadsLinesAndCharactersOfAnyEncoding)
{
    ReflectedClass* pStreamClass = Root()->GetWellKnownClass(WELLKNOWN_STREAM);
    ReflectedClass* pReader = m_Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_TEXTREADER);
    ASSERT_EQ(Root()->FindClass("TextReader"), pReader);
    auto pData = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // FF FE marks UTF-16 little-endian; after it come 'a', U+00E9, a newline and 'b', two bytes
    // each.
    pData->Write("\xFF\xFE" "a\0\xE9\0\n\0b\0", 10); // UTF-16LE with a byte-order mark: "aé\nb"
    pData->Seek(0, SEEK_ORIGIN_SET);
    auto pStream = Strong<CScriptStream>::Adopt(new CScriptStream(pData.Get(), pStreamClass));

    // The reader takes the stream object as its only constructor argument.
    Strong<CBaseObject> p = Construct(pReader, Args().Object(pStream.Get()));
    ASSERT_TRUE(p);
    // Characters come back as code points, not raw bytes, with the byte-order mark skipped.
    EXPECT_EQ(Int(CallMethod(pReader, "readCharacter", p.Get())), 'a');
    EXPECT_EQ(Int(CallMethod(pReader, "readCharacter", p.Get())), 0xE9);
    // The newline comes next, so the line read here is empty.
    EXPECT_EQ(Text(CallMethod(pReader, "readLine", p.Get())), "");
    // loadText returns everything left, here just "b".
    EXPECT_EQ(Text(CallMethod(pReader, "loadText", p.Get())), "b");
    EXPECT_EQ(CallMethod(pReader, "readLine", p.Get()).m_pResult->GetType(), ARGUMENT_NIL);
    EXPECT_EQ(CallMethod(pReader, "readCharacter", p.Get()).m_pResult->GetType(), ARGUMENT_NIL);

    EXPECT_TRUE(CallMethod(pReader, "close", p.Get()).m_bOk);
    // Closing the reader twice is accepted, unlike closing a stream twice.
    EXPECT_TRUE(CallMethod(pReader, "close", p.Get()).m_bOk);
    EXPECT_EQ(CallMethod(pReader, "readLine", p.Get()).m_strError, "TextReader is closed");

    SCallResult NotAStream =
        CallNative(pReader->m_Constructor, pReader->m_pConstructorUserData, Args().Int(1), &m_Scripting);
    // The constructor accepts only a Stream object.
    EXPECT_EQ(NotAStream.m_strError, "Expected Stream for argument 1");
    // A stream closed before the reader is made is refused at construction.
    pStream->Close();
    SCallResult Closed =
        CallNative(pReader->m_Constructor, pReader->m_pConstructorUserData, Args().Object(pStream.Get()), &m_Scripting);
    EXPECT_EQ(Closed.m_strError, "Stream closed");
}

TEST_F(ScriptLibrary, TextReaderStrayByteReadsAsTheReplacementCharacter)
{
    auto pData = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // With no byte-order mark the data is read as UTF-8, where 0x80 cannot start a character.
    pData->Write("\x80" "A", 2); // a continuation byte with no lead byte, then A
    pData->Seek(0, SEEK_ORIGIN_SET);
    auto pStream = Strong<CScriptStream>::Adopt(new CScriptStream(pData.Get(), Root()->GetWellKnownClass(WELLKNOWN_STREAM)));
    Strong<CBaseObject> p = Construct(m_Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_TEXTREADER), Args().Object(pStream.Get()));
    ASSERT_TRUE(p);
    // The stray byte becomes U+FFFD and decoding goes on with the next byte.
    EXPECT_EQ(Int(CallMethod(m_Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_TEXTREADER), "readCharacter", p.Get())), 0xFFFD);
    EXPECT_EQ(Int(CallMethod(m_Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_TEXTREADER), "readCharacter", p.Get())), 'A');
}

TEST_F(ScriptLibrary, FunctionsTravelAsObjectsAndCanBeCalled)
{
    ReflectedNamespace* pReflection = m_Scripting.GetReflectionNamespace();
    // Native callback that adds its two integer arguments; returning false marks the call as
    // failed.
    auto Add = [](CNativeState* pState, int, void*) {
        int32_t a, b;
        if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b))
            return false;
        pState->m_RVal.AddNumber(a + b);
        return true;
    };
    // The unary plus turns the captureless lambda into the plain function pointer the descriptor
    // stores; "ii" declares two integer arguments.
    auto pAdd = Strong<CNativeFunction>::Adopt(new CNativeFunction(&m_Scripting, {"add", "ii", +Add}, nullptr));

    // createFunction hands back the same function object, now given the scripting's function
    // class.
    SCallResult Made = CallNative(pReflection->FindFunction("createFunction"),
                                  Args().Value(new CArgumentFunction(pAdd.Get())), &m_Scripting);
    ASSERT_TRUE(Made.m_bOk);
    ASSERT_EQ(Made.m_pResult->GetType(), ARGUMENT_OBJECT);
    EXPECT_EQ(static_cast<CArgumentObject*>(Made.m_pResult.Get())->GetObject(), pAdd.Get());
    EXPECT_EQ(pAdd->GetReflectedClass(), m_Scripting.GetFunctionClass());

    // call takes the function first and passes the rest as its arguments: 2 + 40 = 42.
    EXPECT_EQ(Int(CallNative(pReflection->FindFunction("call"), Args().Object(pAdd.Get()).Int(2).Int(40), &m_Scripting)),
              42);
    // The callee's own failure is not the caller's: no result, but success.
    SCallResult Failed =
        CallNative(pReflection->FindFunction("call"), Args().Object(pAdd.Get()).Str("x"), &m_Scripting);
    EXPECT_TRUE(Failed.m_bOk);
    EXPECT_FALSE(Failed.m_pResult);

    // A stream with no data is used only as an object that is not a function.
    auto pOther = Strong<CScriptStream>::Adopt(new CScriptStream(nullptr, Root()->GetWellKnownClass(WELLKNOWN_STREAM)));
    EXPECT_EQ(CallNative(pReflection->FindFunction("call"), Args().Object(pOther.Get()), &m_Scripting).m_strError,
              "Expected Function for argument 1");
    EXPECT_EQ(CallNative(pReflection->FindFunction("createFunction"), Args().Int(1), &m_Scripting).m_strError,
              "Expected Function for argument 1");
}

TEST_F(ScriptLibrary, RegistrationPublishesTheDocumentedTypeStrings)
{
    // Each case names a function, its class (null for the root namespace) and the exact type
    // string it must be registered with.
    struct SCase
    {
        ReflectedClass* m_pClass;
        const char* m_szName;
        const char* m_szTypes;
    } Cases[] = {
        {nullptr, "toColour", "iii|i"},
        {nullptr, "inPoly", "z*"},
        {nullptr, "collectAllGarbage", ""},
        {Root()->GetWellKnownClass(WELLKNOWN_VEC2), "sphericalInterpolate", "tzf"},
        {Root()->GetWellKnownClass(WELLKNOWN_VEC3), "addSpherical", "tfff"},
        {Root()->GetWellKnownClass(WELLKNOWN_VEC3), "extrapolate", "tvf"},
        {Root()->GetWellKnownClass(WELLKNOWN_MATRIX4X4), "setMultiply", "txx*"},
        {Root()->GetWellKnownClass(WELLKNOWN_MATRIX4X4), "setElement", "tif"},
        {Root()->GetWellKnownClass(WELLKNOWN_STREAM), "writeDouble", "tf"},
        {Root()->GetWellKnownClass(WELLKNOWN_STREAM), "writeBytes", "ts"},
        {m_Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_TEXTREADER), "readCharacter", "t"},
    };
    for (const SCase& Case : Cases)
    {
        const ReflectedFunction* pFunction =
            Case.m_pClass ? Case.m_pClass->GetFunction(Case.m_szName) : Root()->FindFunction(Case.m_szName);
        ASSERT_NE(pFunction, nullptr) << Case.m_szName;
        EXPECT_EQ(pFunction->m_Function.m_strTypeString, Case.m_szTypes) << Case.m_szName;
    }
    // One property for each of the 16 elements, m11 to m44.
    EXPECT_EQ(Root()->GetWellKnownClass(WELLKNOWN_MATRIX4X4)->GetProperties().size(), 16u);
    EXPECT_EQ(m_Scripting.GetRoot()->GetWellKnownClass(WELLKNOWN_TEXTREADER)->m_Constructor.m_strTypeString, "tx");
    // These names must all be present in the reflection namespace.
    const char* rgszReflection[] = {"clone", "move", "tostring", "createFunction", "call"};
    for (const char* szName : rgszReflection)
        EXPECT_NE(m_Scripting.GetReflectionNamespace()->FindFunction(szName), nullptr) << szName;
}
