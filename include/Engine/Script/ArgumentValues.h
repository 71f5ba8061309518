// The fixed-width script values: boolean, 32- and 64-bit integers, single and
// double floats, two- and three-component vectors and the 4x4 matrix. Each is
// encoded as its bytes in memory (little-endian), and a read that gets fewer
// bytes than the width fails.
#pragma once

#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/Vector.h"
#include "Engine/Script/Argument.h"
#include "Engine/Streams/Stream.h"

#include <type_traits>

namespace Lumen3D
{

/// One byte on the wire: 1 for true, 0 for false; any non-zero byte reads as true.
class CArgumentBoolean final : public CArgument
{
public:
    explicit CArgumentBoolean(bool bValue = false) : CArgument(ARGUMENT_BOOLEAN), m_bValue(bValue) {}

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& uiSize) const override
    {
        uiSize = 1;
        return true;
    }
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;

    bool m_bValue;
};

/// The shared shape of the kinds whose payload is a plain value of fixed width.
template <typename T, uint8_t TYPE> class TArgumentValue : public CArgument
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit TArgumentValue(const T& value = T{}) : CArgument(TYPE), m_Value(value) {}

    bool Read(Stream* pStream) override
    {
        T value;
        if (pStream->Read(&value, sizeof(T)) != sizeof(T))
            return false;
        m_Value = value;
        return true;
    }
    bool GetSize(size_t& uiSize) const override
    {
        uiSize = sizeof(T);
        return true;
    }
    bool Write(Stream* pStream) const override { return pStream->Write(&m_Value, sizeof(T)) == sizeof(T); }

    T m_Value;
};

class CArgumentInteger final : public TArgumentValue<int32_t, ARGUMENT_INTEGER>
{
public:
    using TArgumentValue::TArgumentValue;
    CArgument* Clone() const override;
};

class CArgumentLongInteger final : public TArgumentValue<int64_t, ARGUMENT_LONGINTEGER>
{
public:
    using TArgumentValue::TArgumentValue;
    CArgument* Clone() const override;
};

class CArgumentFloat final : public TArgumentValue<float, ARGUMENT_FLOAT>
{
public:
    using TArgumentValue::TArgumentValue;
    CArgument* Clone() const override;
};

class CArgumentDouble final : public TArgumentValue<double, ARGUMENT_DOUBLE>
{
public:
    using TArgumentValue::TArgumentValue;
    CArgument* Clone() const override;
};

class CArgumentVector2D final : public TArgumentValue<CVector2D, ARGUMENT_VECTOR2D>
{
public:
    using TArgumentValue::TArgumentValue;
    CArgument* Clone() const override;
};

class CArgumentVector3D final : public TArgumentValue<CVector3D, ARGUMENT_VECTOR3D>
{
public:
    using TArgumentValue::TArgumentValue;
    CArgument* Clone() const override;
};

class CArgumentMatrix4x4 final : public TArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4>
{
public:
    using TArgumentValue::TArgumentValue;
    CArgument* Clone() const override;
};

} // namespace Lumen3D
