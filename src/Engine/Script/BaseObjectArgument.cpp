// The script value that stands for a base object. Script values build on base
// objects, so this one function lives apart from BaseObject.cpp.
#include "Engine/Objects/BaseObject.h"
#include "Engine/Script/ArgumentObject.h"

namespace Lumen3D
{

CArgument* CBaseObject::CreateArgument()
{
    return new CArgumentObject(this);
}

} // namespace Lumen3D
