// CMatrix4x4: the 4x4 float matrix of the Matrix4x4 script value and the
// "Matrix4x4" script class. Row-major: element (R, C), both from 1, is
// m[(R-1)*4 + (C-1)]. Points are row vectors multiplied on the left, so the
// translation lives in m[12..14].
#pragma once

#include "Engine/Math/Vector.h"

namespace Lumen3D
{

struct CMatrix4x4
{
    float m[16] = {};

    /// The identity matrix.
    static CMatrix4x4 Identity();
    static CMatrix4x4 Translation(const CVector3D& v);
    static CMatrix4x4 Scale(const CVector3D& v);
    static CMatrix4x4 RotationX(float fAngle);
    static CMatrix4x4 RotationY(float fAngle);
    static CMatrix4x4 RotationZ(float fAngle);
    /// RotationX(x) * RotationY(y) * RotationZ(z).
    static CMatrix4x4 Rotation(const CVector3D& angles);

    /// The row-by-column product this * o.
    CMatrix4x4 operator*(const CMatrix4x4& o) const;
    bool operator==(const CMatrix4x4&) const = default;

    float Determinant() const;
    /// The inverse and the determinant; false (out untouched) when the determinant is exactly 0.
    bool Inverse(CMatrix4x4& out, float& fDeterminant) const;
    /// The row vector (v, 1) times this, without division by w.
    CVector3D TransformCoordinate(const CVector3D& v) const;
};

static_assert(sizeof(CMatrix4x4) == 64, "a matrix is its wire form");

} // namespace Lumen3D
