// Publication of the reflection tree into Squirrel: a reflected class becomes
// a Squirrel class (inheriting its base's Squirrel class), a namespace becomes
// a table whose delegate answers its properties.
#pragma once

#include <Squirrel/squirrel.h>

namespace Lumen3D
{

class CSqScripting;
class ReflectedClass;
class ReflectedNamespace;
class tSquirrelStrongReference;

/// Makes the Squirrel class of a reflected class on v, with the base's class object when there is
/// one; answers the new reference to the class object (also set as its type tag), or null.
tSquirrelStrongReference* PublishClass(CSqScripting* pBinding, HSQUIRRELVM v, const ReflectedClass* pClass,
                                       const tSquirrelStrongReference* pBase);
/// Publishes the namespace into the table at iTable (an absolute index) of v.
void PublishNamespace(CSqScripting* pBinding, HSQUIRRELVM v, const ReflectedNamespace* pNamespace, SQInteger iTable);

} // namespace Lumen3D
