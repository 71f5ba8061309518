// Native objects in Squirrel: every object has at most one live instance of
// its published class, made without running the constructor and tied to the
// object through its Squirrel attachment.
#pragma once

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

class CBaseObject;
class CSqScripting;

/// Pushes the object's instance (its live one, or a new one); null for none, for an object being
/// destroyed, for one whose class is not published and for one tied to another open VM.
void PushObject(CSqScripting* pBinding, HSQUIRRELVM v, CBaseObject* pObject);
/// The object of a published instance at the index; null for any other value.
CBaseObject* ToObject(HSQUIRRELVM v, SQInteger iIndex);
/// Ties the instance at the index (new, without object) to the object, as a push would have; false,
/// with the last error set, when the object has no reflected class or is tied to another open VM.
bool AttachObject(CSqScripting* pBinding, HSQUIRRELVM v, SQInteger iIndex, CBaseObject* pObject);

} // namespace Lumen3D
