// The script classes "Vec2" and "Vec3": boxed vectors with components as
// properties and arithmetic methods that answer plain vector values. The two
// classes share their interpolation rules through templates.
#include "Engine/Objects/ObjectValue.h"
#include "ScriptLibraryHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace Lumen3D
{

namespace
{

using CVec2Object = CObjectValue<CVector2D>;
using CVec3Object = CObjectValue<CVector3D>;

// Per-type access to the well-known class, the box, the value check and the result.
template <typename V> struct TVectorTraits;

// For Vec2, Check converts argument iIndex with CheckVector2D and Return answers a plain vector
// value, not a new boxed object.
template <> struct TVectorTraits<CVector2D>
{
    using Object = CVec2Object;
    static constexpr eWellKnownClass CLASS = WELLKNOWN_VEC2;
    static bool Check(CNativeState* pState, int iIndex, CVector2D& vec) { return pState->CheckVector2D(iIndex, vec); }
    static void Return(CNativeState* pState, const CVector2D& vec) { pState->m_RVal.AddVector2D(vec); }
};

// The same four members for Vec3, so the templates below need only the vector type.
template <> struct TVectorTraits<CVector3D>
{
    using Object = CVec3Object;
    static constexpr eWellKnownClass CLASS = WELLKNOWN_VEC3;
    static bool Check(CNativeState* pState, int iIndex, CVector3D& vec) { return pState->CheckVector3D(iIndex, vec); }
    static void Return(CNativeState* pState, const CVector3D& vec) { pState->m_RVal.AddVector3D(vec); }
};

template <typename V> V* GetThisVector(CNativeState* pState, void* pUserData)
{
    using Traits = TVectorTraits<V>;
    // The pointer is into the boxed object's own value, so setters and normalise change the script
    // object in place.
    auto* pObject = GetThisAs<typename Traits::Object>(pState, pUserData, Traits::CLASS);
    return pObject ? &pObject->m_Value : nullptr;
}

// Boxes a copy in a new object of the library's class; only the constructors and clone use this,
// while every arithmetic method answers plain values.
template <typename V> bool ReturnNewVector(CNativeState* pState, void* pUserData, const V& vec)
{
    using Traits = TVectorTraits<V>;
    auto* pObject = new typename Traits::Object(vec);
    pObject->SetReflectedClass(LibraryClass(pUserData, Traits::CLASS));
    return ReturnNewObject(pState, pObject);
}

// Spherical interpolation between two vectors that are not normalised first.
// The angle comes from their dot product, clamped into acos's domain so that
// nearly parallel unit vectors do not produce NaN; the direction moved along is
// the part of `other` orthogonal to `self`.
template <typename V> V SphericalInterpolate(const V& self, const V& other, float t)
{
    // Example: self (1,0), other (0,1), t 0.5 gives dot 0, angle π/4, relative (0,1) and result
    // (0.707, 0.707).
    float fDot = std::clamp(self.Dot(other), -1.0f, 1.0f);
    float fAngle = std::acos(fDot) * t;
    V relative = other - self * fDot;
    float fLength = relative.Length();
    // When other is parallel to self, relative is zero and is left unscaled, avoiding a division
    // by zero; the result is then self * cos(angle).
    if (fLength > 0.0f)
        relative = relative * (1.0f / fLength);
    return self * std::cos(fAngle) + relative * std::sin(fAngle);
}

// The clamped modes limit t to [-1, 1], not [0, 1]; the others use t as given.
enum eInterpolation
{
    INTERPOLATE_LINEAR_CLAMPED,
    INTERPOLATE_LINEAR,
    INTERPOLATE_SPHERICAL_CLAMPED,
    INTERPOLATE_SPHERICAL,
};

// (other, t): interpolate and extrapolate, linear or spherical.
template <typename V, eInterpolation MODE> bool VectorInterpolate(CNativeState* pState, int, void* pUserData)
{
    V* pThis = GetThisVector<V>(pState, pUserData);
    V other;
    float t;
    // The other vector and t are both checked before anything is computed; any failure returns
    // false without an answer.
    if (!pThis || !TVectorTraits<V>::Check(pState, 0, other) || !pState->CheckNumber(1, t))
        return false;
    if (MODE == INTERPOLATE_LINEAR_CLAMPED || MODE == INTERPOLATE_SPHERICAL_CLAMPED)
        t = std::clamp(t, -1.0f, 1.0f);
    if (MODE == INTERPOLATE_LINEAR_CLAMPED || MODE == INTERPOLATE_LINEAR)
        TVectorTraits<V>::Return(pState, *pThis + (other - *pThis) * t);
    else
        TVectorTraits<V>::Return(pState, SphericalInterpolate(*pThis, other, t));
    return true;
}

// Property accessors of one component.
template <typename V, float V::*COMPONENT> bool VectorGetComponent(CNativeState* pState, int, void* pUserData)
{
    V* pThis = GetThisVector<V>(pState, pUserData);
    if (!pThis)
        return false;
    pState->m_RVal.AddNumber(pThis->*COMPONENT);
    return true;
}

template <typename V, float V::*COMPONENT> bool VectorSetComponent(CNativeState* pState, int, void* pUserData)
{
    V* pThis = GetThisVector<V>(pState, pUserData);
    float fValue;
    if (!pThis || !pState->CheckNumber(0, fValue))
        return false;
    // Assignment writes straight into the boxed value, so every script reference to this object
    // sees the new component.
    pThis->*COMPONENT = fValue;
    return true;
}

template <typename V> bool VectorClone(CNativeState* pState, int, void* pUserData)
{
    V* pThis = GetThisVector<V>(pState, pUserData);
    // A new box holding a copy; later changes to either object leave the other alone.
    return pThis && ReturnNewVector(pState, pUserData, *pThis);
}

// Text conversion: a component list of at most 127 bytes.
template <typename V> bool VectorToString(CNativeState* pState, int, void* pUserData)
{
    V* pThis = GetThisVector<V>(pState, pUserData);
    if (!pThis)
        return false;
    // Example of a text too long: a Vec3 with each component near -3.4e38 prints 44 characters per
    // component, 143 in all, and fails.
    char szText[128];
    int iLength;
    // if constexpr picks the format at compile time, so the Vec2 instantiation never names the z
    // member it lacks.
    if constexpr (std::is_same_v<V, CVector2D>)
        iLength = snprintf(szText, sizeof(szText), "X: %.3f Y: %.3f", pThis->x, pThis->y);
    else
        iLength = snprintf(szText, sizeof(szText), "X: %.3f Y: %.3f Z: %.3f", pThis->x, pThis->y, pThis->z);
    // A negative result is an encoding error and one of 128 or more means the text was cut short;
    // both fail rather than answering partial text.
    if (iLength < 0 || iLength >= static_cast<int>(sizeof(szText)))
        return pState->Error("Unable to generate the string");
    pState->m_RVal.AddString(szText, static_cast<size_t>(iLength));
    return true;
}

// Vec2 -----------------------------------------------------------------------

// new Vec2 ([x[, y]]).
bool Vec2Construct(CNativeState* pState, int iArgumentCount, void* pUserData)
{
    CVector2D vec;
    // iArgumentCount decides which components are read; omitted ones keep CVector2D's default, and
    // a non-number argument fails the construction.
    if ((iArgumentCount >= 1 && !pState->CheckNumber(0, vec.x)) || (iArgumentCount >= 2 && !pState->CheckNumber(1, vec.y)))
        return false;
    return ReturnNewVector(pState, pUserData, vec);
}

// addPolar (distance, angle).
bool Vec2AddPolar(CNativeState* pState, int, void* pUserData)
{
    CVector2D* pThis = GetThisVector<CVector2D>(pState, pUserData);
    float fDistance, fAngle;
    if (!pThis || !pState->CheckNumber(0, fDistance) || !pState->CheckNumber(1, fAngle))
        return false;
    // The angle is in radians, as std::cos and std::sin take it; distance 2 at angle 0 adds 2 to
    // x. The object itself is not changed.
    pState->m_RVal.AddVector2D({pThis->x + fDistance * std::cos(fAngle), pThis->y + fDistance * std::sin(fAngle)});
    return true;
}

bool Vec2CartesianToPolar(CNativeState* pState, int, void* pUserData)
{
    CVector2D* pThis = GetThisVector<CVector2D>(pState, pUserData);
    if (!pThis)
        return false;
    // Answers (length, angle) packed into a Vec2's x and y; atan2 puts the angle in [-π, π].
    pState->m_RVal.AddVector2D({pThis->Length(), std::atan2(pThis->y, pThis->x)});
    return true;
}

// Vec3 -----------------------------------------------------------------------

// new Vec3 ([x[, y[, z]]]).
bool Vec3Construct(CNativeState* pState, int iArgumentCount, void* pUserData)
{
    CVector3D vec;
    // Same pattern with up to three components; new Vec3(1, 2) leaves z at CVector3D's default.
    if ((iArgumentCount >= 1 && !pState->CheckNumber(0, vec.x)) || (iArgumentCount >= 2 && !pState->CheckNumber(1, vec.y)) ||
        (iArgumentCount >= 3 && !pState->CheckNumber(2, vec.z)))
        return false;
    return ReturnNewVector(pState, pUserData, vec);
}

bool Vec3GetLength(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    if (!pThis)
        return false;
    pState->m_RVal.AddNumber(pThis->Length());
    return true;
}

bool Vec3GetSquaredLength(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    if (!pThis)
        return false;
    pState->m_RVal.AddNumber(pThis->SquaredLength());
    return true;
}

// The methods that take one other vector and answer a number or a vector.
enum eVec3Binary
{
    VEC3_DISTANCE,
    VEC3_SQUARED_DISTANCE,
    VEC3_DOT,
    // Sums the magnitudes of the component products, not |dot|: (1,1,0) with (1,-1,0) gives dot 0
    // but absDotProduct 2.
    VEC3_ABS_DOT,
    VEC3_CROSS,
    VEC3_MID_POINT,
};

// OPERATION is fixed per instantiation, so each registered method compiles down to one case of the
// switch.
template <eVec3Binary OPERATION> bool Vec3Binary(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    CVector3D other;
    if (!pThis || !pState->CheckVector3D(0, other))
        return false;
    const CVector3D& v = *pThis;
    switch (OPERATION)
    {
    case VEC3_DISTANCE:
        // Distance is the length of other - v; it is symmetric, so the order does not matter.
        pState->m_RVal.AddNumber((other - v).Length());
        break;
    case VEC3_SQUARED_DISTANCE:
        pState->m_RVal.AddNumber((other - v).SquaredLength());
        break;
    case VEC3_DOT:
        pState->m_RVal.AddNumber(v.Dot(other));
        break;
    case VEC3_ABS_DOT:
        pState->m_RVal.AddNumber(std::fabs(v.x * other.x) + std::fabs(v.y * other.y) + std::fabs(v.z * other.z));
        break;
    case VEC3_CROSS:
        // The order is v × other, so swapping the vectors flips the result's sign.
        pState->m_RVal.AddVector3D(v.Cross(other));
        break;
    case VEC3_MID_POINT:
        // Example: (0,0,0) and (2,4,6) give (1,2,3).
        pState->m_RVal.AddVector3D((v + other) * 0.5f);
        break;
    }
    return true;
}

// normalise (): scales to unit length when the length is positive; answers the old length.
bool Vec3Normalise(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    if (!pThis)
        return false;
    // The only Vec3 method besides the component setters that changes the object itself; (3,0,4)
    // becomes (0.6,0,0.8) and answers 5, while (0,0,0) is left alone.
    float fLength = pThis->Length();
    if (fLength > 0.0f)
        *pThis = *pThis * (1.0f / fLength);
    pState->m_RVal.AddNumber(fLength);
    return true;
}

// addPolar (distance, angle): moves in the x-y plane.
bool Vec3AddPolar(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    float fDistance, fAngle;
    if (!pThis || !pState->CheckNumber(0, fDistance) || !pState->CheckNumber(1, fAngle))
        return false;
    pState->m_RVal.AddVector3D(
        {pThis->x + fDistance * std::cos(fAngle), pThis->y + fDistance * std::sin(fAngle), pThis->z});
    return true;
}

// addSpherical (radius, theta, phi).
bool Vec3AddSpherical(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    float r, fTheta, fPhi;
    if (!pThis || !pState->CheckNumber(0, r) || !pState->CheckNumber(1, fTheta) || !pState->CheckNumber(2, fPhi))
        return false;
    // theta is measured from the +z axis and phi around it from +x: radius 1, theta π/2, phi 0
    // adds (1,0,0); theta 0 adds (0,0,1).
    pState->m_RVal.AddVector3D({pThis->x + r * std::sin(fTheta) * std::cos(fPhi),
                                pThis->y + r * std::sin(fTheta) * std::sin(fPhi), pThis->z + r * std::cos(fTheta)});
    return true;
}

bool Vec3CartesianToPolar(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    if (!pThis)
        return false;
    // Cylindrical form: radius in the x-y plane, angle around z from atan2, z kept; (3,4,5)
    // answers (5, 0.927, 5).
    pState->m_RVal.AddVector3D(
        {std::sqrt(pThis->x * pThis->x + pThis->y * pThis->y), std::atan2(pThis->y, pThis->x), pThis->z});
    return true;
}

// cartesianToSpherical (): (r, polar angle, azimuth); the origin answers all zeros
// rather than the NaN that acos(0 / 0) would give.
bool Vec3CartesianToSpherical(CNativeState* pState, int, void* pUserData)
{
    CVector3D* pThis = GetThisVector<CVector3D>(pState, pUserData);
    if (!pThis)
        return false;
    float r = pThis->Length();
    // The clamp covers z / r rounding slightly past ±1; (0,2,0) gives r 2, polar angle π/2 and
    // azimuth π/2.
    float fTheta = r > 0.0f ? std::acos(std::clamp(pThis->z / r, -1.0f, 1.0f)) : 0.0f;
    pState->m_RVal.AddVector3D({r, fTheta, std::atan2(pThis->y, pThis->x)});
    return true;
}

// Registers all four interpolation methods with one shared type string, so Vec2 and Vec3 differ
// only in szTypes and V.
template <typename V> void RegisterInterpolation(ReflectedClass* pClass, const char* szTypes, void* pUserData)
{
    pClass->RegisterFunction("interpolate", szTypes, VectorInterpolate<V, INTERPOLATE_LINEAR_CLAMPED>, pUserData);
    pClass->RegisterFunction("extrapolate", szTypes, VectorInterpolate<V, INTERPOLATE_LINEAR>, pUserData);
    pClass->RegisterFunction("sphericalInterpolate", szTypes, VectorInterpolate<V, INTERPOLATE_SPHERICAL_CLAMPED>,
                             pUserData);
    pClass->RegisterFunction("sphericalExtrapolate", szTypes, VectorInterpolate<V, INTERPOLATE_SPHERICAL>, pUserData);
}

} // namespace

void RegisterVectorClasses(CScripting* pScripting)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();

    ReflectedClass* pVec2 = pRoot->NewClass(GetWellKnownClassName(WELLKNOWN_VEC2), nullptr);
    pVec2->RegisterConstructor("t", Vec2Construct, pScripting);
    pVec2->AddProperty(pScripting, "x", ARGUMENT_FLOAT, VectorGetComponent<CVector2D, &CVector2D::x>,
                       VectorSetComponent<CVector2D, &CVector2D::x>);
    pVec2->AddProperty(pScripting, "y", ARGUMENT_FLOAT, VectorGetComponent<CVector2D, &CVector2D::y>,
                       VectorSetComponent<CVector2D, &CVector2D::y>);
    pVec2->RegisterToString(VectorToString<CVector2D>, pScripting);
    pVec2->RegisterClone(VectorClone<CVector2D>, pScripting);
    pVec2->RegisterFunction("addPolar", "tff", Vec2AddPolar, pScripting);
    // Vec2 gets the interpolation methods but none of the Vec3 distance, dot or normalise methods.
    RegisterInterpolation<CVector2D>(pVec2, "tzf", pScripting);
    pVec2->RegisterFunction("cartesianToPolar", "t", Vec2CartesianToPolar, pScripting);

    ReflectedClass* pVec3 = pRoot->NewClass(GetWellKnownClassName(WELLKNOWN_VEC3), nullptr);
    pVec3->RegisterConstructor("t", Vec3Construct, pScripting);
    pVec3->AddProperty(pScripting, "x", ARGUMENT_FLOAT, VectorGetComponent<CVector3D, &CVector3D::x>,
                       VectorSetComponent<CVector3D, &CVector3D::x>);
    pVec3->AddProperty(pScripting, "y", ARGUMENT_FLOAT, VectorGetComponent<CVector3D, &CVector3D::y>,
                       VectorSetComponent<CVector3D, &CVector3D::y>);
    pVec3->AddProperty(pScripting, "z", ARGUMENT_FLOAT, VectorGetComponent<CVector3D, &CVector3D::z>,
                       VectorSetComponent<CVector3D, &CVector3D::z>);
    // length and squaredLength are computed on each read from the current components and have no
    // setter.
    pVec3->AddProperty(pScripting, "length", ARGUMENT_FLOAT, Vec3GetLength, nullptr);
    pVec3->AddProperty(pScripting, "squaredLength", ARGUMENT_FLOAT, Vec3GetSquaredLength, nullptr);
    pVec3->RegisterToString(VectorToString<CVector3D>, pScripting);
    pVec3->RegisterClone(VectorClone<CVector3D>, pScripting);
    pVec3->RegisterFunction("distance", "tv", Vec3Binary<VEC3_DISTANCE>, pScripting);
    pVec3->RegisterFunction("squaredDistance", "tv", Vec3Binary<VEC3_SQUARED_DISTANCE>, pScripting);
    pVec3->RegisterFunction("dotProduct", "tv", Vec3Binary<VEC3_DOT>, pScripting);
    pVec3->RegisterFunction("absDotProduct", "tv", Vec3Binary<VEC3_ABS_DOT>, pScripting);
    pVec3->RegisterFunction("normalise", "t", Vec3Normalise, pScripting);
    pVec3->RegisterFunction("crossProduct", "tv", Vec3Binary<VEC3_CROSS>, pScripting);
    pVec3->RegisterFunction("midPoint", "tv", Vec3Binary<VEC3_MID_POINT>, pScripting);
    pVec3->RegisterFunction("addPolar", "tff", Vec3AddPolar, pScripting);
    pVec3->RegisterFunction("addSpherical", "tfff", Vec3AddSpherical, pScripting);
    RegisterInterpolation<CVector3D>(pVec3, "tvf", pScripting);
    pVec3->RegisterFunction("cartesianToPolar", "t", Vec3CartesianToPolar, pScripting);
    pVec3->RegisterFunction("cartesianToSpherical", "t", Vec3CartesianToSpherical, pScripting);
}

} // namespace Lumen3D
