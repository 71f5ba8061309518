// The generic reflection services: making an instance of a reflected class,
// turning an object into the value native code should see (boxed vectors and
// matrices become plain values), and the script functions clone, move and
// tostring of the namespace "reflection".
#pragma once

#include <cstdint>

namespace Lumen3D
{

class CArgument;
class CBaseObject;
class CNativeState;
class CScripting;
class ReflectedClass;

namespace Reflection
{

/// A new instance (one reference for the caller) made by the class's constructor; null with the last error set.
CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass);
/// The value that stands for the object: a vector or matrix value for the root
/// namespace's "Vec2", "Vec3" and "Matrix4x4" classes, otherwise its own value.
CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting);

/// reflection.clone (object): the object's class clone function.
bool FunctionClone(CNativeState* pState, int iArgumentCount, void* pUserData);
/// reflection.move (source, destination): the source class's move function.
bool FunctionMove(CNativeState* pState, int iArgumentCount, void* pUserData);
/// reflection.tostring (object): the object's class text conversion.
bool FunctionToString(CNativeState* pState, int iArgumentCount, void* pUserData);

} // namespace Reflection

} // namespace Lumen3D
