// Reading the values of sync records that clients send. A syncer reports the
// state of elements every other client draws, so a value that is not a finite
// number (or a matrix that holds one) makes the whole record unusable.
#pragma once

#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/Vector.h"
#include "Engine/Streams/BinaryReader.h"

#include <cmath>

namespace Lumen3D
{

/// Reads a float that must be finite.
inline bool ReadFinite(CBinaryReader& Reader, float& fValue)
{
    float fRead;
    if (!Reader.ReadSingle(fRead) || !std::isfinite(fRead))
        return false;
    fValue = fRead;
    return true;
}

/// Reads three floats that must all be finite.
inline bool ReadFinite(CBinaryReader& Reader, CVector3D& vecValue)
{
    CVector3D vecRead;
    if (!ReadFinite(Reader, vecRead.x) || !ReadFinite(Reader, vecRead.y) || !ReadFinite(Reader, vecRead.z))
        return false;
    vecValue = vecRead;
    return true;
}

/// Reads the sixteen floats of a matrix, which must all be finite.
inline bool ReadFinite(CBinaryReader& Reader, CMatrix4x4& Matrix)
{
    CMatrix4x4 Read;
    for (float& fValue : Read.m)
    {
        if (!ReadFinite(Reader, fValue))
            return false;
    }
    Matrix = Read;
    return true;
}

} // namespace Lumen3D
