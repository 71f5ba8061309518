// Classes and namespace tables. Squirrel consults "_get" and "_set" only for
// keys a class or table does not hold itself, so methods and functions are
// found before properties, and a script's own globals before the root
// namespace's properties.
#include "SquirrelPublish.h"

#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "SquirrelAccess.h"
#include "SquirrelScripting/SquirrelScripting.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Lumen3D
{

namespace
{

// Adds a native closure (with the record as its free variable, when given) under the name to the
// table or class at the absolute index.
void AddClosure(HSQUIRRELVM v, SQInteger iTarget, const char* szName, SQFUNCTION pfnFunction, const void* pRecord,
                const char* szTypeMask = nullptr)
{
    // Every push below lands on top of the stack, so iTarget has to be an absolute index; a
    // relative one would point somewhere else after the key and closure are pushed.
    sq_pushstring(v, szName, -1);
    if (pRecord)
    {
        // With one free variable, sq_newclosure pops this pointer into the closure. The closure
        // function then finds its reflected record there.
        sq_pushuserpointer(v, const_cast<void*>(pRecord));
        sq_newclosure(v, pfnFunction, 1);
    }
    else
    {
        sq_newclosure(v, pfnFunction, 0);
    }
    // With SQ_MATCHTYPEMASKSTRING the argument count must equal the mask's length. For example,
    // "x.." takes an instance as `this` plus exactly two values of any type.
    if (szTypeMask)
        sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, szTypeMask);
    // This name is what the run-time error handler's stack dump shows as the function name.
    sq_setnativeclosurename(v, -1, szName);
    // Pops the name and the closure.
    sq_newslot(v, iTarget, SQFalse);
}

} // namespace

tSquirrelStrongReference* PublishClass(CSqScripting* pBinding, HSQUIRRELVM v, const ReflectedClass* pClass,
                                       const tSquirrelStrongReference* pBase)
{
    // Saved so the failure path and the end of the function leave the stack as they found it.
    SQInteger iTop = sq_gettop(v);
    if (pBase)
        pBase->Push(v);
    // With SQTrue, sq_newclass pops the base class pushed just above and derives from it.
    if (SQ_FAILED(sq_newclass(v, pBase ? SQTrue : SQFalse)))
    {
        sq_settop(v, iTop);
        return nullptr;
    }
    // Taken as an absolute index because every AddClosure call pushes above the class.
    SQInteger iClass = sq_gettop(v);
    auto* pReference = new tSquirrelStrongReference();
    pReference->Set(pBinding->GetHandle(), v, iClass);
    // The type tag is the same reference object that is answered, so the class can be matched to
    // its data.
    sq_settypetag(v, iClass, pReference);

    // The _inherited metamethod runs when a script class derives from this one; this class handles
    // it with RefuseInheritance.
    AddClosure(v, iClass, "_inherited", RefuseInheritance, nullptr);
    if (pClass->m_Constructor.IsSet())
        AddClosure(v, iClass, "constructor", ConstructorClosure, pClass);
    if (pClass->m_ToString.IsSet())
        AddClosure(v, iClass, "_tostring", ToStringClosure, pClass, "x");
    // _cloned is set in every case: either the reflected clone function or RefuseClone.
    if (pClass->m_Clone.IsSet())
        AddClosure(v, iClass, "_cloned", CloneClosure, pClass, "xx");
    else
        AddClosure(v, iClass, "_cloned", RefuseClone, nullptr);
    AddClosure(v, iClass, "_typeof", TypeOfClosure, pClass, "x");
    AddClosure(v, iClass, "_get", ObjectGetClosure, pClass, "x.");
    AddClosure(v, iClass, "_set", ObjectSetClosure, pClass, "x..");
    // Each reflected function becomes a method whose free variable is its ScriptFunction record.
    for (const auto& pFunction : pClass->GetFunctions())
        AddClosure(v, iClass, pFunction->GetName().c_str(), NativeMethodClosure, pFunction.get());
    // Pops the class object; the strong reference is what keeps it alive from here on.
    sq_settop(v, iTop);
    return pReference;
}

void PublishNamespace(CSqScripting* pBinding, HSQUIRRELVM v, const ReflectedNamespace* pNamespace, SQInteger iTable)
{
    sq_newtable(v);
    SQInteger iDelegate = sq_gettop(v);
    // This delegate answers only keys the namespace table lacks: `this` and the key for _get, plus
    // the value for _set.
    AddClosure(v, iDelegate, "_get", NamespaceGetClosure, pNamespace, "..");
    AddClosure(v, iDelegate, "_set", NamespaceSetClosure, pNamespace, "...");
    // Pops the delegate and installs it on the namespace table.
    sq_setdelegate(v, iTable);

    for (const auto& pFunction : pNamespace->GetFunctions())
        AddClosure(v, iTable, pFunction->GetName().c_str(), NativeFunctionClosure, pFunction.get());
    for (const auto& pClass : pNamespace->GetClasses())
    {
        const tSquirrelStrongReference* pClassData = pBinding->GetClassData(pClass.get());
        // A class that failed to publish, or was never published, is left out of the table.
        if (pClassData == nullptr)
            continue;
        sq_pushstring(v, pClass->GetName().c_str(), static_cast<SQInteger>(pClass->GetName().size()));
        pClassData->Push(v);
        sq_newslot(v, iTable, SQFalse);
    }
    for (const auto& pChild : pNamespace->GetNamespaces())
    {
        sq_pushstring(v, pChild->GetName().c_str(), static_cast<SQInteger>(pChild->GetName().size()));
        sq_newtable(v);
        // The child table's absolute index is taken at the top of the stack, so the recursion
        // fills it in place.
        PublishNamespace(pBinding, v, pChild.get(), sq_gettop(v));
        if (!pChild->GetAlias().empty())
        {
            sq_pushstring(v, pChild->GetAlias().c_str(), static_cast<SQInteger>(pChild->GetAlias().size()));
            // Copies the child table from just under the alias. Both names then refer to the same
            // table.
            sq_push(v, -2);
            sq_newslot(v, iTable, SQFalse);
        }
        // Pops the child's name and table that were pushed before the recursion.
        sq_newslot(v, iTable, SQFalse);
    }
}

} // namespace Lumen3D
