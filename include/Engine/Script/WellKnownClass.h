// The well-known script classes: the built-in library's classes that native code
// and the bindings must find again (to box vectors, matrices and streams, to check
// `this`). Their names live only in this registry; the namespace a class is
// created in remembers it by its place here.
#pragma once

#include <cstddef>
#include <string_view>

namespace Lumen3D
{

enum eWellKnownClass
{
    WELLKNOWN_STREAM,
    WELLKNOWN_MATRIX4X4,
    WELLKNOWN_VEC2,
    WELLKNOWN_VEC3,
    WELLKNOWN_TEXTREADER,
    WELLKNOWN_COUNT,
};

/// The script name of a well-known class.
const char* GetWellKnownClassName(eWellKnownClass eClass);
/// The well-known class of a name (exact match); WELLKNOWN_COUNT for any other name.
eWellKnownClass FindWellKnownClass(std::string_view Name);

} // namespace Lumen3D
