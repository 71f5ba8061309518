// The native call path. Functions keep what they call in their reserved
// slots: the reflected record (whose function and user data they run) and
// whether it is a method, a getter or a setter. Function values keep their
// native function in a holder object whose finaliser lets it go.
#include "JSNativeCall.h"

#include "Engine/Core/Error.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedFunction.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "JSReferenceable.h"
#include "JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"
#include "JSValues.h"

#include <string>

namespace Lumen3D
{

namespace
{

// Reserved slots of the functions made here.
constexpr size_t RECORD_SLOT = 0;
// The second reserved slot holds an eCallKind, or an OR of its values for accessors.
constexpr size_t KIND_SLOT = 1;

// The values are bit flags so accessors can combine them. For example, a setter of a method is 1|4
// = 5: `5 & CALL_SETTER` picks the setter and `5 & CALL_METHOD` asks for a wrapper as `this`. A
// plain getter is 2.
enum eCallKind
{
    CALL_PLAIN = 0,
    CALL_METHOD = 1,
    CALL_GETTER = 2,
    CALL_SETTER = 4,
};

// Slots of a function value's holder.
constexpr size_t HOLDER_FUNCTION_SLOT = 0;
// The binding is stored with the function so the finaliser can reach the binding without a
// context.
constexpr size_t HOLDER_BINDING_SLOT = 1;

// This is shared by reflected functions, methods and accessors. It converts the arguments, builds
// a call state with the current environment's resource and the `this` object, runs the native
// function, and turns its return argument into the call's return value.
bool CallNative(JSContext* cx, const JS::CallArgs& Args, const ScriptFunction& Function, void* pUserData, bool bMethod,
                const char* szName)
{
    CJSScripting* pBinding = CJSScripting::FromContext(cx);
    CBaseObject* pThis = nullptr;
    if (bMethod)
    {
        // `this` only counts when it is an object of a wrapper class that has a record, so a
        // primitive `this` or a foreign object ends with null here.
        CJSReferenceable* pReferenceable =
            Args.thisv().isObject() ? CJSReferenceable::FromObject(&Args.thisv().toObject()) : nullptr;
        pThis = pReferenceable ? pReferenceable->GetNative() : nullptr;
        if (pThis == nullptr || pThis->IsBeingDestroyed())
        {
            JS_ReportErrorUTF8(cx, "'%s' called on an object that does not implement interface %s.", szName,
                               "Referenceable");
            return false;
        }
    }
    CArgumentArray Arguments;
    if (!AppendArguments(pBinding, cx, Args, Arguments))
        return false;
    CJSScriptEnvironment* pEnvironment = pBinding->GetCurrentEnvironment();
    // Outside any script call there is no environment, and the state then carries no resource.
    CNativeState State(pBinding->GetScripting(), pEnvironment ? pEnvironment->m_pResource : nullptr, &Arguments, pThis);
    if (!Function.Call(&State, static_cast<int>(Args.length()), pUserData))
    {
        // Past the deadline the failure is a stop no catch block can take (the native may have
        // failed because a script it called was stopped).
        if (!CScriptWatchdog::HasExpired())
            JS_ReportErrorUTF8(cx, "%s", GetLastErrorText());
        return false;
    }
    const CArgument* pResult = State.GetReturnArgument();
    // A native that sets no return argument gives undefined.
    if (pResult == nullptr)
    {
        Args.rval().setUndefined();
        return true;
    }
    return ToJSValue(pBinding, cx, pResult, true, Args.rval());
}

bool MethodFunction(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    JSObject* pCallee = &Args.callee();
    const auto* pFunction =
        static_cast<const ReflectedFunction*>(js::GetFunctionNativeReserved(pCallee, RECORD_SLOT).toPrivate());
    // Reflected functions only ever carry CALL_PLAIN or CALL_METHOD, so an equality test is enough
    // here.
    const bool bMethod = js::GetFunctionNativeReserved(pCallee, KIND_SLOT).toInt32() == CALL_METHOD;
    return CallNative(cx, Args, pFunction->m_Function, pFunction->m_pUserData, bMethod, pFunction->GetName().c_str());
}

bool MethodProperty(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    JSObject* pCallee = &Args.callee();
    const auto* pProperty =
        static_cast<const ReflectedProperty*>(js::GetFunctionNativeReserved(pCallee, RECORD_SLOT).toPrivate());
    const int iKind = js::GetFunctionNativeReserved(pCallee, KIND_SLOT).toInt32();
    // An accessor with the setter bit runs the setter; any other accessor runs the getter.
    const ScriptFunction& Function = (iKind & CALL_SETTER) ? pProperty->m_Setter : pProperty->m_Getter;
    return CallNative(cx, Args, Function, pProperty->m_pUserData, (iKind & CALL_METHOD) != 0,
                      pProperty->GetName().c_str());
}

JSObject* NewNative(JSContext* cx, JSNative pfnNative, unsigned uiArgs, const char* szName, const void* pRecord,
                    int iKind)
{
    // Functions made with reserved slots have two extended slots, and both are used here.
    JSFunction* pFunction = js::NewFunctionWithReserved(cx, pfnNative, uiArgs, 0, szName);
    if (pFunction == nullptr)
        return nullptr;
    JSObject* pObject = JS_GetFunctionObject(pFunction);
    // The record is stored as a private value, which the collector neither traces nor frees, so
    // the record has to stay valid for as long as the function can be called.
    js::SetFunctionNativeReserved(pObject, RECORD_SLOT, JS::PrivateValue(const_cast<void*>(pRecord)));
    js::SetFunctionNativeReserved(pObject, KIND_SLOT, JS::Int32Value(iKind));
    return pObject;
}

void HolderFinalise(JS::GCContext*, JSObject* pObject)
{
    // Either slot reads as null while it is still undefined.
    auto* pFunction = JS::GetMaybePtrFromReservedSlot<CFunction>(pObject, HOLDER_FUNCTION_SLOT);
    auto* pBinding = JS::GetMaybePtrFromReservedSlot<CJSScripting>(pObject, HOLDER_BINDING_SLOT);
    // Releasing may destroy a script function, which must not touch the engine while it collects.
    if (pFunction && pBinding)
        pBinding->QueueRelease(pFunction);
}

const JSClassOps g_HolderClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, HolderFinalise, nullptr, nullptr, nullptr,
};

// Engine functions cannot carry a finaliser of their own, so the native function is kept in this
// two-slot object with a foreground finaliser. The function points to it through its first
// reserved slot.
const JSClass g_HolderClass = {
    "FunctionHolder", JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE, &g_HolderClassOps, nullptr, nullptr,
    nullptr,
};

CFunction* HolderFunction(const JS::Value& Holder)
{
    // The class check makes any value other than a holder give null instead of a misread slot.
    if (!Holder.isObject() || JS::GetClass(&Holder.toObject()) != &g_HolderClass)
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<CFunction>(&Holder.toObject(), HOLDER_FUNCTION_SLOT);
}

// Every C++ object of the call lives here; the callee reports its own failure where it happens.
bool MethodFunctionValue(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    CFunction* pFunction = HolderFunction(js::GetFunctionNativeReserved(&Args.callee(), RECORD_SLOT));
    // Set before the early returns, so a call whose holder is empty still returns undefined.
    Args.rval().setUndefined();
    if (pFunction == nullptr)
        return true;
    CJSScripting* pBinding = CJSScripting::FromContext(cx);
    CArgumentArray Arguments;
    if (!AppendArguments(pBinding, cx, Args, Arguments))
        return false;
    // Holds its own reference across the call, so the object stays alive whatever the call does to
    // other references.
    Strong<CFunction> pKeepAlive(pFunction);
    CReturnValue Results;
    // A failed call only propagates past the watchdog deadline. Otherwise the call returns
    // normally with undefined, or with whatever result it did produce.
    if (!pFunction->Call(Arguments, &Results) && CScriptWatchdog::HasExpired())
        return false;
    if (const CArgument* pResult = Results.Get(0))
        return ToJSValue(pBinding, cx, pResult, true, Args.rval());
    return true;
}

} // namespace

bool RegisterJSFunction(JSContext* cx, JS::HandleObject Target, const ReflectedFunction* pFunction, bool bMethod)
{
    const ScriptFunction& Function = pFunction->m_Function;
    // The function's `length` is the number of required arguments.
    const unsigned uiArgs = static_cast<unsigned>(Function.GetRequiredArguments());
    JS::RootedObject Object(cx, NewNative(cx, MethodFunction, uiArgs, pFunction->GetName().c_str(), pFunction,
                                          bMethod ? CALL_METHOD : CALL_PLAIN));
    return Object && JS_DefineProperty(cx, Target, pFunction->GetName().c_str(), Object, JSPROP_READONLY);
}

bool RegisterJSProperty(JSContext* cx, JS::HandleObject Target, const ReflectedProperty* pProperty, const char* szName,
                        bool bMethod)
{
    const int iMethod = bMethod ? CALL_METHOD : CALL_PLAIN;
    // Accessor functions are named "get x" and "set x" after the property name, as the language
    // names accessors.
    const std::string strGetter = std::string("get ") + szName;
    JS::RootedObject Getter(cx, NewNative(cx, MethodProperty, 0, strGetter.c_str(), pProperty, iMethod | CALL_GETTER));
    if (!Getter)
        return false;
    JS::RootedObject Setter(cx);
    // Without a setter the setter handle stays null. Assigning to the property then has no effect,
    // and in the strict code that DoText runs it throws.
    if (pProperty->m_Setter.IsSet())
    {
        const std::string strSetter = std::string("set ") + szName;
        Setter = NewNative(cx, MethodProperty, 0, strSetter.c_str(), pProperty, iMethod | CALL_SETTER);
        if (!Setter)
            return false;
    }
    return JS_DefineProperty(cx, Target, szName, Getter, Setter, 0);
}

JSObject* NewFunctionValue(JSContext* cx, CFunction* pFunction)
{
    // The holder is made first and takes a reference on the native function before the engine
    // function exists.
    JS::RootedObject Holder(cx, JS_NewObject(cx, &g_HolderClass));
    if (!Holder)
        return nullptr;
    pFunction->AddRef();
    JS::SetReservedSlot(Holder, HOLDER_FUNCTION_SLOT, JS::PrivateValue(pFunction));
    JS::SetReservedSlot(Holder, HOLDER_BINDING_SLOT, JS::PrivateValue(CJSScripting::FromContext(cx)));
    // With a null name the engine function is anonymous, and its length is 0.
    JSFunction* pEngineFunction = js::NewFunctionWithReserved(cx, MethodFunctionValue, 0, 0, nullptr);
    if (pEngineFunction == nullptr)
        return nullptr;
    JSObject* pObject = JS_GetFunctionObject(pEngineFunction);
    js::SetFunctionNativeReserved(pObject, RECORD_SLOT, JS::ObjectValue(*Holder));
    return pObject;
}

CFunction* ToFunctionValue(JSObject* pObject)
{
    // Checking the native pointer guarantees that the first reserved slot has this file's layout
    // before it is read.
    if (pObject == nullptr || !JS_ObjectIsFunction(pObject) || !JS_IsNativeFunction(pObject, MethodFunctionValue))
        return nullptr;
    return HolderFunction(js::GetFunctionNativeReserved(pObject, RECORD_SLOT));
}

} // namespace Lumen3D
