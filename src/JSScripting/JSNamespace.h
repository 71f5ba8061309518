// Publication of a namespace of the reflection tree onto an object.
#pragma once

#include "JSEngine.h"

namespace Lumen3D
{

class CJSScripting;
class ReflectedNamespace;

/// Defines the namespace's classes, functions, properties and child namespaces on the target; false with an exception
/// pending.
bool DefineNamespace(CJSScripting* pBinding, JSContext* cx, const ReflectedNamespace* pNamespace,
                     JS::HandleObject Target);

} // namespace Lumen3D
