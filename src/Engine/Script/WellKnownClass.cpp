// The names of the well-known script classes.
#include "Engine/Script/WellKnownClass.h"

namespace Lumen3D
{

namespace
{
// Indexed by eWellKnownClass values, so the order of these names has to follow the enumeration,
// which WELLKNOWN_COUNT ends.
constexpr const char* NAMES[WELLKNOWN_COUNT] = {"Stream", "Matrix4x4", "Vec2", "Vec3", "TextReader"};
} // namespace

const char* GetWellKnownClassName(eWellKnownClass eClass)
{
    // An out-of-range value gets the empty string instead of a read past the table.
    return eClass < WELLKNOWN_COUNT ? NAMES[eClass] : "";
}

eWellKnownClass FindWellKnownClass(std::string_view Name)
{
    for (int i = 0; i < WELLKNOWN_COUNT; ++i)
        if (Name == NAMES[i])
            return static_cast<eWellKnownClass>(i);
    // Only an exact, case-sensitive match counts; otherwise WELLKNOWN_COUNT serves as not found.
    return WELLKNOWN_COUNT;
}

} // namespace Lumen3D
