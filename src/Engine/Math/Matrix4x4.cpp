// Matrix construction, product and inverse for the script matrix class.
#include "Engine/Math/Matrix4x4.h"

#include <cmath>

namespace Lumen3D
{

CMatrix4x4 CMatrix4x4::Identity()
{
    CMatrix4x4 r;
    // Storage is row-major, with element (row, col) at row * 4 + col as operator* reads it, so
    // these four indices are the diagonal.
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

CMatrix4x4 CMatrix4x4::Translation(const CVector3D& v)
{
    CMatrix4x4 r = Identity();
    // The offset sits in row 3; TransformCoordinate multiplies a row vector on the left, so (1, 2,
    // 3) translated by (10, 0, 0) comes out as (11, 2, 3).
    r.m[12] = v.x;
    r.m[13] = v.y;
    r.m[14] = v.z;
    return r;
}

CMatrix4x4 CMatrix4x4::Scale(const CVector3D& v)
{
    CMatrix4x4 r;
    r.m[0] = v.x;
    r.m[5] = v.y;
    r.m[10] = v.z;
    r.m[15] = 1.0f;
    return r;
}

// For a = pi/2, TransformCoordinate turns (0, 1, 0) into (0, 0, 1).
CMatrix4x4 CMatrix4x4::RotationX(float a)
{
    CMatrix4x4 r = Identity();
    float c = std::cos(a), s = std::sin(a);
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    return r;
}

// For a = pi/2, TransformCoordinate turns (1, 0, 0) into (0, 0, -1).
CMatrix4x4 CMatrix4x4::RotationY(float a)
{
    CMatrix4x4 r = Identity();
    float c = std::cos(a), s = std::sin(a);
    r.m[0] = c;
    r.m[2] = -s;
    r.m[8] = s;
    r.m[10] = c;
    return r;
}

// For a = pi/2, TransformCoordinate turns (1, 0, 0) into (0, 1, 0).
CMatrix4x4 CMatrix4x4::RotationZ(float a)
{
    CMatrix4x4 r = Identity();
    float c = std::cos(a), s = std::sin(a);
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}

CMatrix4x4 CMatrix4x4::Rotation(const CVector3D& angles)
{
    // Points are row vectors multiplied on the left, so this product applies the X rotation first,
    // then Y, then Z.
    return RotationX(angles.x) * RotationY(angles.y) * RotationZ(angles.z);
}

CMatrix4x4 CMatrix4x4::operator*(const CMatrix4x4& o) const
{
    // Always into a fresh result, so `a = a * a` reads only unchanged operands.
    CMatrix4x4 r;
    for (int iRow = 0; iRow < 4; ++iRow)
        for (int iCol = 0; iCol < 4; ++iCol)
        {
            float fSum = 0.0f;
            for (int k = 0; k < 4; ++k)
                fSum += m[iRow * 4 + k] * o.m[k * 4 + iCol];
            r.m[iRow * 4 + iCol] = fSum;
        }
    return r;
}

// Cofactor expansion through the 2x2 minors of the upper and lower row pairs.
namespace
{
// s0 to s5 are the 2x2 minors of rows 0 and 1 (elements 0 to 7), and c0 to c5 are those of rows 2
// and 3 (elements 8 to 15).
struct SMinors
{
    float s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
    float det;
};

SMinors ComputeMinors(const float* a)
{
    SMinors n;
    n.s0 = a[0] * a[5] - a[4] * a[1];
    n.s1 = a[0] * a[6] - a[4] * a[2];
    n.s2 = a[0] * a[7] - a[4] * a[3];
    n.s3 = a[1] * a[6] - a[5] * a[2];
    n.s4 = a[1] * a[7] - a[5] * a[3];
    n.s5 = a[2] * a[7] - a[6] * a[3];
    n.c5 = a[10] * a[15] - a[14] * a[11];
    n.c4 = a[9] * a[15] - a[13] * a[11];
    n.c3 = a[9] * a[14] - a[13] * a[10];
    n.c2 = a[8] * a[15] - a[12] * a[11];
    n.c1 = a[8] * a[14] - a[12] * a[10];
    n.c0 = a[8] * a[13] - a[12] * a[9];
    // Pairs each upper minor with the minor of the complementary columns below; for the identity
    // only s0 * c5 is nonzero, giving 1.
    n.det = n.s0 * n.c5 - n.s1 * n.c4 + n.s2 * n.c3 + n.s3 * n.c2 - n.s4 * n.c1 + n.s5 * n.c0;
    return n;
}
} // namespace

float CMatrix4x4::Determinant() const
{
    return ComputeMinors(m).det;
}

bool CMatrix4x4::Inverse(CMatrix4x4& out, float& fDeterminant) const
{
    const float* a = m;
    SMinors n = ComputeMinors(a);
    // Only an exact zero is refused; on that path out and fDeterminant are left as they were.
    if (n.det == 0.0f)
        return false;
    // One division, after which each cofactor is scaled by the reciprocal.
    float f = 1.0f / n.det;
    CMatrix4x4 r;
    r.m[0] = (a[5] * n.c5 - a[6] * n.c4 + a[7] * n.c3) * f;
    r.m[1] = (-a[1] * n.c5 + a[2] * n.c4 - a[3] * n.c3) * f;
    r.m[2] = (a[13] * n.s5 - a[14] * n.s4 + a[15] * n.s3) * f;
    r.m[3] = (-a[9] * n.s5 + a[10] * n.s4 - a[11] * n.s3) * f;
    r.m[4] = (-a[4] * n.c5 + a[6] * n.c2 - a[7] * n.c1) * f;
    r.m[5] = (a[0] * n.c5 - a[2] * n.c2 + a[3] * n.c1) * f;
    r.m[6] = (-a[12] * n.s5 + a[14] * n.s2 - a[15] * n.s1) * f;
    r.m[7] = (a[8] * n.s5 - a[10] * n.s2 + a[11] * n.s1) * f;
    r.m[8] = (a[4] * n.c4 - a[5] * n.c2 + a[7] * n.c0) * f;
    r.m[9] = (-a[0] * n.c4 + a[1] * n.c2 - a[3] * n.c0) * f;
    r.m[10] = (a[12] * n.s4 - a[13] * n.s2 + a[15] * n.s0) * f;
    r.m[11] = (-a[8] * n.s4 + a[9] * n.s2 - a[11] * n.s0) * f;
    r.m[12] = (-a[4] * n.c3 + a[5] * n.c1 - a[6] * n.c0) * f;
    r.m[13] = (a[0] * n.c3 - a[1] * n.c1 + a[2] * n.c0) * f;
    r.m[14] = (-a[12] * n.s3 + a[13] * n.s1 - a[14] * n.s0) * f;
    r.m[15] = (a[8] * n.s3 - a[9] * n.s1 + a[10] * n.s0) * f;
    // Built in r and copied at the end, so out may be this same matrix without overwriting entries
    // still being read through a.
    out = r;
    fDeterminant = n.det;
    return true;
}

CVector3D CMatrix4x4::TransformCoordinate(const CVector3D& v) const
{
    // Treats v as a point with w = 1: row 3 adds the translation, the fourth column is ignored and
    // nothing is divided by w.
    return {v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
            v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]};
}

} // namespace Lumen3D
