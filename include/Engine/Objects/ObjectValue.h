// CObjectValue<T>: boxes a plain value (a vector, a matrix, a stream reference...)
// as a base object, so scripts can hold it as an instance of a reflected class.
#pragma once

#include "Engine/Objects/BaseObject.h"

#include <utility>

namespace Lumen3D
{

template <typename T> class CObjectValue : public CBaseObject
{
public:
    CObjectValue() = default;
    explicit CObjectValue(T value) : m_Value(std::move(value)) {}

    T m_Value{};
};

} // namespace Lumen3D
