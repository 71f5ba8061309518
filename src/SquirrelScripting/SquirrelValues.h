// Conversion of values between Squirrel and script values, both ways.
// Integers that fit 32 bits (2147483647 excepted) become integers, larger ones
// long integers; floats are 32-bit both ways; arrays become arrays while
// tables stay Squirrel references; vectors and matrices come to Squirrel boxed
// in the well-known classes and go back as plain values; blobs and bytes
// convert into each other.
#pragma once

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

class CArgument;
class CSqScripting;

/// Pushes the Squirrel value for a script value; null for null and for kinds Squirrel has no form for.
void PushArgument(CSqScripting* pBinding, HSQUIRRELVM v, const CArgument* pValue);
/// A new script value (one reference for the caller) for the Squirrel value at the index.
CArgument* ToArgument(CSqScripting* pBinding, HSQUIRRELVM v, SQInteger iIndex);

} // namespace Lumen3D
