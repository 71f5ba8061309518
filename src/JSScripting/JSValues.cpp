// Value conversion. Arrays nested deeper than the wire format allows end in
// undefined, so an array that contains itself cannot make a call recurse
// without end, and one conversion makes a bounded number of values, so a huge
// sparse array fails the conversion instead of filling the memory.
#include "JSValues.h"

#include "Engine/Objects/ObjectValue.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/Reflection.h"
#include "JSArgumentValue.h"
#include "JSFunction.h"
#include "JSNativeCall.h"
#include "JSReferenceable.h"
#include "JSScripting/JSScripting.h"
#include "JSScriptingClass.h"

#include <string>

namespace Lumen3D
{

namespace
{

// How many values one conversion from the engine may make.
constexpr uint32_t MAX_CONVERTED_VALUES = 1u << 20;

// One budget is shared by a whole conversion. AppendArguments, for example, charges every argument
// of a call against the same budget.
struct SConversion
{
    CJSScripting* m_pBinding;
    JSContext* m_cx;
    uint32_t m_uiBudget;
};

// Declared ahead because array conversion and object conversion call back into it for nested
// values.
CArgument* Convert(SConversion& Conversion, JS::HandleValue Value, int iDepth);

CArgument* ConvertString(JSContext* cx, JSString* pString)
{
    // Linearising can fail, which returns null with an exception pending.
    JSLinearString* pLinear = JS_EnsureLinearString(cx, pString);
    if (pLinear == nullptr)
        return nullptr;
    // Strings may hold zero characters; they keep them.
    size_t uiLength = JS::GetDeflatedUTF8StringLength(pLinear);
    // The UTF-8 length is measured first and the buffer is then filled to exactly that size. For
    // example, "é" takes two bytes.
    std::string strText(uiLength, '\0');
    JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(strText.data(), uiLength));
    return new CArgumentString(strText.data(), uiLength);
}

CArgument* ConvertArray(SConversion& Conversion, JS::HandleObject Array, int iDepth)
{
    JSContext* cx = Conversion.m_cx;
    uint32_t uiLength = 0;
    if (!JS::GetArrayLength(cx, Array, &uiLength))
        return nullptr;
    // The whole length is charged before any element is read. A sparse array whose length is near
    // 2^32 therefore fails at once, and each nested array charges its own length. For example, a
    // 1,000,000-element array leaves 48,576 values of budget for everything nested inside it.
    if (uiLength > Conversion.m_uiBudget)
        return JS_ReportErrorUTF8(cx, "array too large to convert (%u elements)", uiLength), nullptr;
    Conversion.m_uiBudget -= uiLength;
    auto* pArray = new CArgumentArray(uiLength);
    JS::RootedValue Element(cx);
    for (uint32_t i = 0; i < uiLength; ++i)
    {
        // Holes read as undefined, so they still take a slot in the result.
        CArgument* pElement =
            JS_GetElement(cx, Array, i, &Element) ? Convert(Conversion, Element, iDepth + 1) : nullptr;
        if (pElement == nullptr)
        {
            // One failed element fails the whole array. The partly built array is released and
            // null is returned.
            pArray->Release();
            return nullptr;
        }
        pArray->Append(pElement);
    }
    return pArray;
}

CArgument* ConvertObject(SConversion& Conversion, JS::HandleObject Object, int iDepth)
{
    JSContext* cx = Conversion.m_cx;
    // Wrappers are tested first, so a wrapped native object converts to its object and never to an
    // engine value. After them come callables, array buffers and arrays. Every other object is
    // kept as an engine reference.
    if (CJSScriptingClass::IsWrapperClass(JS::GetClass(Object)))
    {
        // A prototype, or the wrapper of an object that has been destroyed, holds no object.
        CJSReferenceable* pReferenceable = CJSReferenceable::FromObject(Object);
        CBaseObject* pNative = pReferenceable ? pReferenceable->GetNative() : nullptr;
        if (pNative == nullptr || pNative->IsBeingDestroyed())
            return CArgument::Create(ARGUMENT_UNDEFINED);
        return Reflection::ToArgument(pNative, Conversion.m_pBinding->GetScripting());
    }
    if (JS::IsCallable(Object))
    {
        // A function value that came from native code goes back as the same callable.
        if (CFunction* pFunction = ToFunctionValue(Object))
            return new CArgumentFunction(pFunction);
        auto* pFunction =
            new CJSFunction(Conversion.m_pBinding, Object, Conversion.m_pBinding->GetCurrentEnvironment());
        auto* pValue = new CArgumentFunction(pFunction);
        pFunction->Release();
        return pValue;
    }
    if (JS::IsArrayBufferObject(Object))
    {
        size_t uiLength = 0;
        bool bShared = false;
        uint8_t* pData = nullptr;
        // The shared flag is not used. A buffer without data, such as a detached one, converts to
        // empty bytes.
        JS::GetArrayBufferLengthAndData(Object, &uiLength, &bShared, &pData);
        return new CArgumentBytes(pData, pData ? uiLength : 0);
    }
    bool bArray = false;
    // The check fails for a revoked proxy, among other cases, and that failure propagates as null.
    if (!JS::IsArrayObject(cx, Object, &bArray))
        return nullptr;
    if (bArray)
    {
        // Past the depth limit an array converts to undefined. This is how an array that contains
        // itself ends after ARGUMENT_MAX_DEPTH levels.
        if (iDepth >= ARGUMENT_MAX_DEPTH)
            return CArgument::Create(ARGUMENT_UNDEFINED);
        return ConvertArray(Conversion, Object, iDepth);
    }
    return new CArgumentJSValue(Conversion.m_pBinding, Object);
}

CArgument* Convert(SConversion& Conversion, JS::HandleValue Value, int iDepth)
{
    // Int32 is tested before double. Integral numbers that the engine stores as doubles, such as
    // 2^40, therefore arrive as doubles.
    if (Value.isInt32())
        return new CArgumentInteger(Value.toInt32());
    if (Value.isDouble())
        return new CArgumentDouble(Value.toDouble());
    if (Value.isUndefined())
        return CArgument::Create(ARGUMENT_UNDEFINED);
    if (Value.isNull())
        return CArgument::Create(ARGUMENT_NIL);
    if (Value.isBoolean())
        return new CArgumentBoolean(Value.toBoolean());
    if (Value.isString())
        return ConvertString(Conversion.m_cx, Value.toString());
    if (Value.isObject())
    {
        JS::RootedObject Object(Conversion.m_cx, &Value.toObject());
        return ConvertObject(Conversion, Object, iDepth);
    }
    // Symbols and big integers have no script value.
    return CArgument::Create(ARGUMENT_UNDEFINED);
}

// A vector or matrix handed to a script: an instance of its well-known class holding a copy.
template <typename T>
bool ToBoxed(CJSScripting* pBinding, JSContext* cx, eWellKnownClass eClass, const T& Value, bool bResult,
             JS::MutableHandleValue Out)
{
    CScripting* pScripting = pBinding->GetScripting();
    ReflectedClass* pClass = pScripting->GetRoot()->GetWellKnownClass(eClass);
    CBaseObject* pObject = pClass ? Reflection::Construct(pScripting, pClass) : nullptr;
    if (pObject == nullptr)
    {
        // bResult decides the empty value: null for a call result and undefined otherwise. The
        // same rule is used throughout ToJS.
        bResult ? Out.setNull() : Out.setUndefined();
        return true;
    }
    // If the constructed object is not a CObjectValue<T>, it is handed out with its default value.
    if (auto* pBox = dynamic_cast<CObjectValue<T>*>(pObject))
        pBox->m_Value = Value;
    JSObject* pWrapper = ReturnObject(pBinding, cx, pObject);
    // The construction reference is dropped once ReturnObject has produced the wrapper.
    pObject->Release();
    if (pWrapper == nullptr)
        return false;
    Out.setObject(*pWrapper);
    return true;
}

JSString* NewString(JSContext* cx, const char* pData, size_t uiLength)
{
    if (JSString* pString = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(pData, uiLength)))
        return pString;
    // Bytes that are not UTF-8 (from a client, say) still arrive, one character per byte.
    JS_ClearPendingException(cx);
    return JS_NewStringCopyN(cx, pData, uiLength);
}

// iDepth bounds nested arrays and maps in the same way as the conversion in the other direction.
// Types with no case here give the empty value.
bool ToJS(CJSScripting* pBinding, JSContext* cx, const CArgument* pValue, bool bResult, JS::MutableHandleValue Out,
          int iDepth)
{
    if (pValue == nullptr)
    {
        Out.setUndefined();
        return true;
    }
    switch (pValue->GetType())
    {
    case ARGUMENT_NIL:
        Out.setNull();
        return true;
    case ARGUMENT_BOOLEAN:
        Out.setBoolean(static_cast<const CArgumentBoolean*>(pValue)->m_bValue);
        return true;
    case ARGUMENT_STRING:
    {
        const auto* pString = static_cast<const CArgumentString*>(pValue);
        JSString* pText = NewString(cx, pString->GetData(), pString->GetLength());
        if (pText == nullptr)
            return false;
        Out.setString(pText);
        return true;
    }
    case ARGUMENT_INTEGER:
        Out.setInt32(static_cast<const CArgumentInteger*>(pValue)->m_Value);
        return true;
    case ARGUMENT_FLOAT:
        Out.setNumber(static_cast<double>(static_cast<const CArgumentFloat*>(pValue)->m_Value));
        return true;
    case ARGUMENT_LONGINTEGER:
        // Above 2^53, a long integer converted to double may lose its lowest digits.
        Out.setNumber(static_cast<double>(static_cast<const CArgumentLongInteger*>(pValue)->m_Value));
        return true;
    case ARGUMENT_DOUBLE:
        Out.setNumber(static_cast<const CArgumentDouble*>(pValue)->m_Value);
        return true;
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
    {
        JSObject* pWrapper = ReturnObject(pBinding, cx, static_cast<const CArgumentObject*>(pValue)->GetObject());
        // A null wrapper without a pending exception comes from a null object, an object being
        // destroyed, or no usable class. It becomes the empty value rather than an error.
        if (pWrapper)
            Out.setObject(*pWrapper);
        else if (JS_IsExceptionPending(cx))
            return false;
        else
            bResult ? Out.setNull() : Out.setUndefined();
        return true;
    }
    case ARGUMENT_VECTOR2D:
        return ToBoxed(pBinding, cx, WELLKNOWN_VEC2, static_cast<const CArgumentVector2D*>(pValue)->m_Value, bResult,
                       Out);
    case ARGUMENT_VECTOR3D:
        return ToBoxed(pBinding, cx, WELLKNOWN_VEC3, static_cast<const CArgumentVector3D*>(pValue)->m_Value, bResult,
                       Out);
    case ARGUMENT_MATRIX4X4:
        return ToBoxed(pBinding, cx, WELLKNOWN_MATRIX4X4, static_cast<const CArgumentMatrix4x4*>(pValue)->m_Value,
                       bResult, Out);
    case ARGUMENT_UNDEFINED:
        Out.setUndefined();
        return true;
    case ARGUMENT_JSVALUE:
    {
        JSObject* pObject = static_cast<const CArgumentJSValue*>(pValue)->GetObject();
        if (pObject == nullptr)
            bResult ? Out.setNull() : Out.setUndefined();
        else
            Out.setObject(*pObject);
        return true;
    }
    case ARGUMENT_ARRAY:
    {
        const auto* pArray = static_cast<const CArgumentArray*>(pValue);
        if (iDepth >= ARGUMENT_MAX_DEPTH)
        {
            bResult ? Out.setNull() : Out.setUndefined();
            return true;
        }
        // The array is created at the final length, and elements are stored at consecutive indexes
        // in iteration order.
        JS::RootedObject Array(cx, JS::NewArrayObject(cx, pArray->GetCount()));
        if (!Array)
            return false;
        JS::RootedValue Element(cx);
        uint32_t uiIndex = 0;
        for (const CArgument* pElement : *pArray)
        {
            if (!ToJS(pBinding, cx, pElement, bResult, &Element, iDepth + 1) ||
                !JS_SetElement(cx, Array, uiIndex++, Element))
                return false;
        }
        Out.setObject(*Array);
        return true;
    }
    case ARGUMENT_MAP:
    {
        const auto* pMap = static_cast<const CArgumentMap*>(pValue);
        if (iDepth >= ARGUMENT_MAX_DEPTH)
        {
            bResult ? Out.setNull() : Out.setUndefined();
            return true;
        }
        JS::RootedObject Object(cx, JS_NewPlainObject(cx));
        if (!Object)
            return false;
        JS::RootedValue Entry(cx);
        JS::RootedString Key(cx);
        JS::RootedId Id(cx);
        for (const auto& [strKey, pEntry] : *pMap)
        {
            // Keys go through NewString, so keys that are not UTF-8 still work. JS_StringToId
            // turns a key such as "3" into an index id.
            Key = NewString(cx, strKey.data(), strKey.size());
            if (!Key || !JS_StringToId(cx, Key, &Id) || !ToJS(pBinding, cx, pEntry, bResult, &Entry, iDepth + 1) ||
                !JS_DefinePropertyById(cx, Object, Id, Entry, JSPROP_ENUMERATE))
                return false;
        }
        Out.setObject(*Object);
        return true;
    }
    case ARGUMENT_FUNCTION:
    {
        CFunction* pFunction = static_cast<const CArgumentFunction*>(pValue)->GetFunction();
        if (pFunction == nullptr)
        {
            bResult ? Out.setNull() : Out.setUndefined();
            return true;
        }
        // A script function handed back to scripts is itself again.
        if (auto* pScriptFunction = dynamic_cast<CJSFunction*>(pFunction);
            pScriptFunction && pScriptFunction->GetObject())
        {
            Out.setObject(*pScriptFunction->GetObject());
            return true;
        }
        // Wraps a native function. ToFunctionValue reverses this when the value comes back, so the
        // same CFunction returns.
        JSObject* pObject = NewFunctionValue(cx, pFunction);
        if (pObject == nullptr)
            return false;
        Out.setObject(*pObject);
        return true;
    }
    case ARGUMENT_BYTES:
    {
        const auto* pBytes = static_cast<const CArgumentBytes*>(pValue);
        // The new buffer is zero-filled. The copy is skipped for empty bytes.
        JS::RootedObject Buffer(cx, JS::NewArrayBuffer(cx, pBytes->GetLength()));
        if (!Buffer)
            return false;
        if (pBytes->GetLength() > 0)
        {
            // The raw data pointer is valid only while no collection can run, which the guard
            // enforces during the copy.
            JS::AutoCheckCannotGC NoGC;
            bool bShared = false;
            uint8_t* pData = JS::GetArrayBufferData(Buffer, &bShared, NoGC);
            memcpy(pData, pBytes->GetData(), pBytes->GetLength());
        }
        Out.setObject(*Buffer);
        return true;
    }
    default:
        bResult ? Out.setNull() : Out.setUndefined();
        return true;
    }
}

} // namespace

CArgument* ToArgument(CJSScripting* pBinding, JSContext* cx, JS::HandleValue Value)
{
    // Each call starts with a fresh budget.
    SConversion Conversion{pBinding, cx, MAX_CONVERTED_VALUES};
    return Convert(Conversion, Value, 0);
}

bool AppendArguments(CJSScripting* pBinding, JSContext* cx, const JS::CallArgs& Args, CArgumentArray& Arguments)
{
    // Reserves only when the count exceeds the array's inline capacity.
    if (Args.length() > CArgumentArray::INLINE_CAPACITY)
        Arguments.Reserve(Args.length());
    SConversion Conversion{pBinding, cx, MAX_CONVERTED_VALUES};
    for (unsigned i = 0; i < Args.length(); ++i)
    {
        CArgument* pValue = Convert(Conversion, Args[i], 0);
        // On failure, the values appended so far stay in Arguments, and the exception from the
        // failed conversion remains pending.
        if (pValue == nullptr)
            return false;
        Arguments.Append(pValue);
    }
    return true;
}

bool ToJSValue(CJSScripting* pBinding, JSContext* cx, const CArgument* pValue, bool bResult, JS::MutableHandleValue Out)
{
    return ToJS(pBinding, cx, pValue, bResult, Out, 0);
}

JSObject* ReturnObject(CJSScripting* pBinding, JSContext* cx, CBaseObject* pObject)
{
    // An object in the middle of its destruction cannot be taken up again.
    if (pObject == nullptr || pObject->IsBeingDestroyed())
        return nullptr;
    // A native object has at most one live wrapper. It is reused here and rooted again before
    // being returned.
    auto* pReferenceable = static_cast<CJSReferenceable*>(pObject->GetUserData(USERDATA_JAVASCRIPT));
    if (pReferenceable && pReferenceable->GetObject())
    {
        pReferenceable->Root();
        return pReferenceable->GetObject();
    }
    // Objects of a class published after the others, or of none, are plain Referenceables.
    CJSScriptingClass* pClass = pBinding->GetClassData(pObject->GetReflectedClass());
    if (pClass == nullptr)
        pClass = pBinding->GetBaseClass();
    JS::RootedObject Global(cx, pBinding->GetBindingGlobal());
    if (pClass == nullptr || !Global)
        return nullptr;
    // New wrappers are always made in the binding global's realm, the same realm as the prototypes
    // from Initialise.
    JSAutoRealm Realm(cx, Global);
    JS::RootedObject Prototype(cx, pClass->GetPrototype());
    JS::RootedObject Wrapper(cx, pClass->NewObject(cx, Prototype));
    if (!Wrapper || !pClass->Set(Wrapper, pObject))
        return nullptr;
    return Wrapper;
}

} // namespace Lumen3D
