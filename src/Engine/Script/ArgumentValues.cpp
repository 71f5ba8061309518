// Copies and the one-byte boolean encoding of the fixed-width script values.
#include "Engine/Script/ArgumentValues.h"

namespace Lumen3D
{

bool CArgumentBoolean::Read(Stream* pStream)
{
    // Any nonzero byte reads as true, while Write emits only 0 or 1, so a round trip turns a 2
    // into a 1.
    uint8_t ucValue;
    if (pStream->Read(&ucValue, 1) != 1)
        return false;
    m_bValue = ucValue != 0;
    return true;
}

bool CArgumentBoolean::Write(Stream* pStream) const
{
    uint8_t ucValue = m_bValue ? 1 : 0;
    return pStream->Write(&ucValue, 1) == 1;
}

// Each Clone builds a new value of the same kind holding the same data and passes it through
// WithResolver, in the same way for every kind below.
CArgument* CArgumentBoolean::Clone() const
{
    return WithResolver(new CArgumentBoolean(m_bValue));
}

CArgument* CArgumentInteger::Clone() const
{
    return WithResolver(new CArgumentInteger(m_Value));
}

CArgument* CArgumentLongInteger::Clone() const
{
    return WithResolver(new CArgumentLongInteger(m_Value));
}

CArgument* CArgumentFloat::Clone() const
{
    return WithResolver(new CArgumentFloat(m_Value));
}

CArgument* CArgumentDouble::Clone() const
{
    return WithResolver(new CArgumentDouble(m_Value));
}

CArgument* CArgumentVector2D::Clone() const
{
    return WithResolver(new CArgumentVector2D(m_Value));
}

CArgument* CArgumentVector3D::Clone() const
{
    return WithResolver(new CArgumentVector3D(m_Value));
}

CArgument* CArgumentMatrix4x4::Clone() const
{
    // The whole matrix value is copied into the new object.
    return WithResolver(new CArgumentMatrix4x4(m_Value));
}

} // namespace Lumen3D
