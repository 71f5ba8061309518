// The script value that stands for a base object. Script values build on base
// objects, so this one function lives apart from BaseObject.cpp.
#include "Engine/BaseObject.h"

namespace Lumen3D
{

CArgument* CBaseObject::CreateArgument()
{
    // No script value kinds exist without the value layer; callers treat null as "no value".
    return nullptr;
}

} // namespace Lumen3D
