// Publication of a reflected class as an engine class with a prototype, the
// hooks every wrapper class shares, and construction with `new`.
#include "JSScriptingClass.h"

#include "Engine/Core/Error.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "JSNativeCall.h"
#include "JSReferenceable.h"
#include "JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"
#include "JSValues.h"

#include <cstdio>

namespace Lumen3D
{

namespace
{

// Runs as the addProperty hook of every wrapper class. Objects that are not wrappers, and unsealed
// wrappers, accept any new property. A sealed wrapper refuses it by reporting an error and
// returning false, which makes the define fail with that exception.
bool MethodAddProperty(JSContext* cx, JS::HandleObject Object, JS::HandleId Id, JS::HandleValue)
{
    CJSReferenceable* pReferenceable = CJSReferenceable::FromObject(Object);
    if (pReferenceable == nullptr || !pReferenceable->m_bSealed)
        return true;
    JS::UniqueChars pName;
    if (Id.isString())
        pName = JS_EncodeStringToUTF8(cx, JS::RootedString(cx, Id.toString()));
    // Sixteen bytes hold the decimal text of any int, which is at most 11 characters plus the
    // terminator.
    char szIndex[16];
    // String ids are named by their UTF-8 text and integer ids by their decimal text. Any other
    // id, such as a symbol, is shown with this fixed word.
    const char* szName = "symbol";
    if (pName)
        szName = pName.get();
    else if (Id.isInt())
        snprintf(szIndex, sizeof(szIndex), "%d", static_cast<int>(Id.toInt())), szName = szIndex;
    JS_ReportErrorUTF8(cx, "can't define property \"%s\": Object is not extensible", szName);
    return false;
}

// Finds the record through the object's JSClass, which works because m_Class is the record's first
// member. The decrement lets a retired record be deleted once its last engine object is gone. An
// object whose slot was never set, such as one left unbound after a failed construction, is
// counted here but has no CJSReferenceable to tell.
void MethodFinalise(JS::GCContext*, JSObject* pObject)
{
    SJSClassRecord::FromClass(JS::GetClass(pObject))->m_iLiveObjects--;
    if (auto* pReferenceable = JS::GetMaybePtrFromReservedSlot<CJSReferenceable>(pObject, WRAPPER_SLOT))
        pReferenceable->OnFinalised();
}

// Every wrapper class record points at this one table, and IsWrapperClass recognises wrappers by
// its address. The construct hook stays null because `new` reaches MethodConstruct as the
// constructor function given to JS_InitClass.
const JSClassOps g_WrapperClassOps = {
    MethodAddProperty, // addProperty
    nullptr,           // delProperty
    nullptr,           // enumerate
    nullptr,           // newEnumerate
    nullptr,           // resolve
    nullptr,           // mayResolve
    MethodFinalise,    // finalize
    nullptr,           // call
    nullptr,           // construct
    nullptr,           // trace
};

// The class data behind a constructor: through its prototype, whose record names the class.
CJSScriptingClass* ClassOfConstructor(JSContext* cx, JS::HandleObject Constructor)
{
    JS::RootedValue Prototype(cx);
    if (!JS_GetProperty(cx, Constructor, "prototype", &Prototype) || !Prototype.isObject())
        return nullptr;
    CJSReferenceable* pReferenceable = CJSReferenceable::FromObject(&Prototype.toObject());
    // Only a CJSReferenceable without a native object, that is a class prototype, names a class.
    // An ordinary wrapper found as the prototype yields null, which MethodConstruct reports as an
    // illegal constructor.
    return pReferenceable && pReferenceable->GetNative() == nullptr ? pReferenceable->GetClass() : nullptr;
}

// The reflected constructor with the converted arguments; the native object (one reference) or null.
CBaseObject* RunConstructor(JSContext* cx, CJSScripting* pBinding, ReflectedClass* pClass, const JS::CallArgs& Args)
{
    CArgumentArray Arguments;
    // A failed conversion returns null with the conversion's exception already pending.
    if (!AppendArguments(pBinding, cx, Args, Arguments))
        return nullptr;
    CJSScriptEnvironment* pEnvironment = pBinding->GetCurrentEnvironment();
    CNativeState State(pBinding->GetScripting(), pEnvironment ? pEnvironment->m_pResource : nullptr, &Arguments);
    // The native constructor reports failures through the engine's last error text, which is
    // passed on as the script exception.
    if (!pClass->m_Constructor.Call(&State, static_cast<int>(Args.length()), pClass->m_pConstructorUserData))
    {
        JS_ReportErrorUTF8(cx, "%s", GetLastErrorText());
        return nullptr;
    }
    const CArgument* pResult = State.GetReturnArgument();
    CBaseObject* pObject =
        pResult && pResult->IsObject() ? static_cast<const CArgumentObject*>(pResult)->GetObject() : nullptr;
    // The native constructor must answer with a live object. Anything else, including an object
    // already being destroyed, counts as failure.
    if (pObject == nullptr || pObject->IsBeingDestroyed())
    {
        JS_ReportErrorUTF8(cx, "Constructor failed!");
        return nullptr;
    }
    // The caller owns this reference and releases it on both of its success paths.
    pObject->AddRef();
    return pObject;
}

// The class is found from the callee's prototype, and `new` and the subclass rules are checked
// before any object is made. The engine object is created with new.target's prototype before the
// native constructor runs. If that constructor then fails, the object stays unbound and is left to
// the collector.
bool MethodConstruct(JSContext* cx, unsigned uiArgc, JS::Value* pValues)
{
    JS::CallArgs Args = JS::CallArgsFromVp(uiArgc, pValues);
    CJSScripting* pBinding = CJSScripting::FromContext(cx);
    JS::RootedObject Callee(cx, &Args.callee());
    CJSScriptingClass* pData = ClassOfConstructor(cx, Callee);
    ReflectedClass* pClass = pData ? pData->GetReflectedClass() : nullptr;
    if (pClass == nullptr || !pClass->m_Constructor.IsSet())
        return JS_ReportErrorUTF8(cx, "Illegal constructor."), false;
    if (!Args.isConstructing())
        return JS_ReportErrorUTF8(cx, "Constructor %s requires 'new'", pData->GetName()), false;
    JS::RootedObject NewTarget(cx, &Args.newTarget().toObject());
    // new.target differs from the callee when a script class that extends this one calls its base
    // constructor.
    const bool bSubclass = NewTarget != Callee;
    if (bSubclass && !pData->AllowsSubclasses())
        return JS_ReportErrorUTF8(cx, "Illegal constructor."), false;

    JS::RootedValue Prototype(cx);
    if (!JS_GetProperty(cx, NewTarget, "prototype", &Prototype))
        return false;
    // When new.target's "prototype" is not an object, the class's own prototype is used instead.
    JS::RootedObject PrototypeObject(cx, Prototype.isObject() ? &Prototype.toObject() : pData->GetPrototype());
    JS::RootedObject Object(cx, pData->NewObject(cx, PrototypeObject));
    if (!Object)
        return false;

    CBaseObject* pNative = RunConstructor(cx, pBinding, pClass, Args);
    if (pNative == nullptr)
        return false;
    // A constructor that answers an object scripts already hold gives that object's wrapper.
    if (auto* pExisting = static_cast<CJSReferenceable*>(pNative->GetUserData(USERDATA_JAVASCRIPT));
        pExisting && pExisting->GetObject())
    {
        // The freshly made Object is dropped here. The script receives the wrapper the native
        // object already has.
        Args.rval().setObject(*ReturnObject(pBinding, cx, pNative));
        pNative->Release();
        return true;
    }
    // An object of a class published after the others, or of none, is still usable through this class.
    CJSScriptingClass* pOwnData = pBinding->GetClassData(pNative->GetReflectedClass());
    // Set returns null when the native object already has a live wrapper.
    CJSReferenceable* pReferenceable = (pOwnData ? pOwnData : pData)->Set(Object, pNative);
    pNative->Release();
    if (pReferenceable == nullptr)
        return JS_ReportErrorUTF8(cx, "CJSScriptingClass::Set returned null!"), false;
    if (bSubclass)
        pReferenceable->m_bSealed = false;
    Args.rval().setObject(*Object);
    return true;
}

} // namespace

CJSScriptingClass::CJSScriptingClass(CJSScripting* pBinding, ReflectedClass* pClass, const char* szName)
    : m_pBinding(pBinding), m_pClass(pClass), m_pRecord(new SJSClassRecord())
{
    // Names longer than 63 characters are cut to fit. The JSClass name points into this buffer, so
    // it lives exactly as long as the record.
    snprintf(m_pRecord->m_szName, sizeof(m_pRecord->m_szName), "%s", szName);
    m_pRecord->m_Class = {m_pRecord->m_szName,
                          JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                          &g_WrapperClassOps,
                          nullptr,
                          nullptr,
                          nullptr};
}

CJSScriptingClass::~CJSScriptingClass()
{
    if (m_pPrototype)
    {
        m_pPrototype->ForgetClass();
        // The prototype goes with its engine object, which scripts may still reach.
        if (!m_pPrototype->Destruct())
            delete m_pPrototype;
    }
    // The count includes the prototype and every object made by NewObject. While any of them
    // remain, MethodFinalise will still read this record, so the binding keeps it until then.
    if (m_pRecord->m_iLiveObjects > 0)
        m_pBinding->RetireClassRecord(m_pRecord);
    else
        delete m_pRecord;
}

bool CJSScriptingClass::Initialise(JSContext* cx, CJSScriptingClass* pParent)
{
    // With no parent, ParentPrototype stays null, and JS_InitClass then uses its default
    // prototype.
    JS::RootedObject ParentPrototype(cx);
    if (pParent)
    {
        ParentPrototype = pParent->GetPrototype();
        if (!ParentPrototype)
            return JS_ReportErrorUTF8(cx, "no parent prototype"), false;
    }
    // JS_InitClass defines the constructor on this holder, which is never stored. The constructor
    // is therefore reachable only through the prototype's "constructor" property.
    JS::RootedObject Holder(cx, JS_NewPlainObject(cx));
    if (!Holder)
        return false;
    JS::RootedObject Prototype(cx, JS_InitClass(cx, Holder, ParentPrototype, &m_pRecord->m_Class, MethodConstruct, 0,
                                                nullptr, nullptr, nullptr, nullptr));
    if (!Prototype)
        return false;
    // The prototype is an object of this record's class, so it is counted like any wrapper, and
    // its finalisation decrements the count.
    m_pRecord->m_iLiveObjects++;
    m_pPrototype = new CJSReferenceable(m_pBinding, nullptr, this);
    m_pPrototype->Attach(Prototype);
    return true;
}

JSObject* CJSScriptingClass::GetPrototype() const
{
    return m_pPrototype ? m_pPrototype->GetObject() : nullptr;
}

bool CJSScriptingClass::PublishMembers(JSContext* cx)
{
    if (m_pClass == nullptr || m_pPrototype == nullptr)
        return true;
    JS::RootedObject Prototype(cx, GetPrototype());
    // The prototype stays unsealed only while members are defined. It is resealed afterwards even
    // when a registration failed.
    m_pPrototype->m_bSealed = false;
    // Vectors of the root namespace can be indexed like arrays.
    const ReflectedNamespace* pRoot = m_pBinding->GetScripting()->GetRoot();
    const bool bVector =
        m_pClass == pRoot->GetWellKnownClass(WELLKNOWN_VEC2) || m_pClass == pRoot->GetWellKnownClass(WELLKNOWN_VEC3);
    bool bResult = true;
    for (const auto& pFunction : m_pClass->GetFunctions())
        bResult = bResult && RegisterJSFunction(cx, Prototype, pFunction.get(), true);
    for (const auto& pProperty : m_pClass->GetProperties())
    {
        bResult = bResult && RegisterJSProperty(cx, Prototype, pProperty.get(), pProperty->GetName().c_str(), true);
        const std::string& strName = pProperty->GetName();
        // In the Vec2 and Vec3 classes, the x, y and z accessors are also published under "0", "1"
        // and "2". For example, 'y' gives '0' + 1, which is "1".
        if (bVector && bResult && strName.size() == 1 && strName[0] >= 'x' && strName[0] <= 'z')
        {
            const char szIndex[2] = {static_cast<char>('0' + (strName[0] - 'x')), '\0'};
            bResult = RegisterJSProperty(cx, Prototype, pProperty.get(), szIndex, true);
        }
    }
    m_pPrototype->m_bSealed = true;
    return bResult;
}

JSObject* CJSScriptingClass::NewObject(JSContext* cx, JS::HandleObject Prototype)
{
    JSObject* pObject = JS_NewObjectWithGivenProto(cx, &m_pRecord->m_Class, Prototype);
    // Only a successfully created object is counted, which keeps the count matched by
    // MethodFinalise.
    if (pObject)
        m_pRecord->m_iLiveObjects++;
    return pObject;
}

CJSReferenceable* CJSScriptingClass::Set(JSObject* pObject, CBaseObject* pNative)
{
    if (pObject == nullptr || pNative == nullptr)
        return nullptr;
    // One record per native object: a finalised wrapper's record (waiting to be let go) is reused.
    auto* pReferenceable = static_cast<CJSReferenceable*>(pNative->GetUserData(USERDATA_JAVASCRIPT));
    // A record that is still attached to a live engine object means the native object already has
    // a wrapper, so no second one is made.
    if (pReferenceable && pReferenceable->GetObject())
        return nullptr;
    if (pReferenceable == nullptr)
    {
        pReferenceable = new CJSReferenceable(m_pBinding, pNative, nullptr);
        pNative->SetUserData(USERDATA_JAVASCRIPT, pReferenceable);
    }
    // Every wrapper starts sealed, so scripts cannot add properties to it. MethodConstruct unseals
    // subclass instances afterwards.
    pReferenceable->m_bSealed = true;
    pReferenceable->Attach(pObject);
    return pReferenceable;
}

void CJSScriptingClass::Destroy(void** ppData)
{
    // Clears the slot so that the deleted data cannot be reached through it again.
    delete static_cast<CJSScriptingClass*>(*ppData);
    *ppData = nullptr;
}

bool CJSScriptingClass::IsWrapperClass(const JSClass* pClass)
{
    return pClass && pClass->cOps == &g_WrapperClassOps;
}

} // namespace Lumen3D
