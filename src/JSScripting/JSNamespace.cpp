// Namespaces become plain objects; their classes are the constructors of the
// prototypes published in the binding's global.
#include "JSNamespace.h"

#include "Engine/Script/ReflectedNamespace.h"
#include "JSNativeCall.h"
#include "JSScripting/JSScripting.h"
#include "JSScriptingClass.h"

namespace Lumen3D
{

// Stops at the first failure and returns false with the engine's exception pending, so a target
// may be left with only part of the namespace defined.
bool DefineNamespace(CJSScripting* pBinding, JSContext* cx, const ReflectedNamespace* pNamespace,
                     JS::HandleObject Target)
{
    // Both handles are rooted once, outside the loops, and reassigned for each class, because the
    // engine may collect while properties are defined.
    JS::RootedObject Prototype(cx);
    JS::RootedValue Constructor(cx);
    for (const auto& pClass : pNamespace->GetClasses())
    {
        // A class added after publication has no data here; scripts do not see it.
        CJSScriptingClass* pData = pBinding->GetClassData(pClass.get());
        Prototype = pData ? pData->GetPrototype() : nullptr;
        if (!Prototype)
            continue;
        // The script-visible class is the prototype's constructor, defined on the target under the
        // class name with no attributes, so it is not enumerable.
        if (!JS_GetProperty(cx, Prototype, "constructor", &Constructor) ||
            !JS_DefineProperty(cx, Target, pClass->GetName().c_str(), Constructor, 0))
            return false;
    }
    for (const auto& pFunction : pNamespace->GetFunctions())
    {
        // The last argument is false, so these run as plain functions that do not need a wrapper
        // as `this`.
        if (!RegisterJSFunction(cx, Target, pFunction.get(), false))
            return false;
    }
    for (const auto& pProperty : pNamespace->GetProperties())
    {
        if (!RegisterJSProperty(cx, Target, pProperty.get(), pProperty->GetName().c_str(), false))
            return false;
    }
    JS::RootedObject Child(cx);
    for (const auto& pChild : pNamespace->GetNamespaces())
    {
        // The child object is defined under its name, and under its alias when it has one, before
        // being filled. Both names then refer to the same object.
        Child = JS_NewPlainObject(cx);
        if (!Child || !JS_DefineProperty(cx, Target, pChild->GetName().c_str(), Child, 0))
            return false;
        if (!pChild->GetAlias().empty() && !JS_DefineProperty(cx, Target, pChild->GetAlias().c_str(), Child, 0))
            return false;
        if (!DefineNamespace(pBinding, cx, pChild.get(), Child))
            return false;
    }
    return true;
}

} // namespace Lumen3D
