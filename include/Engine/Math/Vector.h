// Two- and three-component float vectors: the payload of the Vector2D and
// Vector3D script values and of the script classes "Vec2" and "Vec3". They are
// plain records so that their bytes are their wire form (x, y[, z] as singles).
#pragma once

#include <cmath>

namespace Lumen3D
{

struct CVector2D
{
    float x = 0.0f;
    float y = 0.0f;

    CVector2D operator+(const CVector2D& o) const { return {x + o.x, y + o.y}; }
    CVector2D operator-(const CVector2D& o) const { return {x - o.x, y - o.y}; }
    CVector2D operator*(float f) const { return {x * f, y * f}; }
    bool operator==(const CVector2D&) const = default;

    float Dot(const CVector2D& o) const { return x * o.x + y * o.y; }
    float Length() const { return std::sqrt(x * x + y * y); }
};

struct CVector3D
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    CVector3D operator+(const CVector3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
    CVector3D operator-(const CVector3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
    CVector3D operator*(float f) const { return {x * f, y * f, z * f}; }
    bool operator==(const CVector3D&) const = default;

    float Dot(const CVector3D& o) const { return x * o.x + y * o.y + z * o.z; }
    float SquaredLength() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(SquaredLength()); }
    CVector3D Cross(const CVector3D& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

static_assert(sizeof(CVector2D) == 8 && sizeof(CVector3D) == 12, "vectors are their wire form");

} // namespace Lumen3D
