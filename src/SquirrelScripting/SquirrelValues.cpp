// Value conversion. Arrays are read with raw access only, so no script code
// runs while a native call converts its arguments. An array met again inside
// itself becomes undefined, nesting is cut at the depth the wire format
// allows, and one conversion visits a bounded number of values, so neither an
// array that contains itself nor a deep web of shared arrays can make a native
// call hang.
#include "SquirrelValues.h"

#include "Engine/Objects/ObjectValue.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/Reflection.h"
#include "SquirrelObjects.h"
#include "SquirrelScripting/ArgumentSqRef.h"
#include "SquirrelScripting/SquirrelFunction.h"
#include "SquirrelScripting/SquirrelScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <cstdint>
#include <cstring>

namespace Lumen3D
{

namespace
{

// How many values one conversion from Squirrel may produce before the rest become undefined.
constexpr int MAX_CONVERTED_VALUES = 1 << 20;

// State shared by one array conversion, created by ToArgument. m_rgpOpenArrays is never cleared:
// only the entries below the current depth are read, and ConvertArray writes its own entry before
// it converts any child.
struct SConversion
{
    // Passed down to ConvertLeaf, which needs it for closures, instances and values kept as VM
    // references.
    CSqScripting* m_pBinding;
    // Lowered once by each Convert call. Once it goes below zero, that value and every value after
    // it become undefined, so the total number of converted values is bounded.
    int m_iBudget;
    // The arrays being converted, outermost first; entries from the current depth on are unused.
    const void* m_rgpOpenArrays[ARGUMENT_MAX_DEPTH];

    // Compares by array identity with the arrays on the path from the root only. The same array
    // reached twice through siblings is converted twice; only an array nested inside itself counts
    // as open.
    bool IsOpen(const void* pArray, int iDepth) const
    {
        for (int i = 0; i < iDepth; ++i)
            if (m_rgpOpenArrays[i] == pArray)
                return true;
        return false;
    }
};

// A vector or matrix handed to a script: a new instance of its well-known class holding a copy.
template <typename T> void PushBoxed(CSqScripting* pBinding, HSQUIRRELVM v, eWellKnownClass eClass, const T& Value)
{
    // The value is copied into a freshly constructed instance, so a script that changes the box
    // leaves the caller's vector or matrix untouched.
    CScripting* pScripting = pBinding->GetScripting();
    ReflectedClass* pClass = pScripting->GetRoot()->GetWellKnownClass(eClass);
    CBaseObject* pObject = pClass ? Reflection::Construct(pScripting, pClass) : nullptr;
    // No registered well-known class, or a failed construction, gives the script null instead of a
    // half-built object.
    if (pObject == nullptr)
    {
        sq_pushnull(v);
        return;
    }
    // If the constructed object is not the matching CObjectValue<T>, the instance is still pushed
    // but keeps its default value.
    if (auto* pBox = dynamic_cast<CObjectValue<T>*>(pObject))
        pBox->m_Value = Value;
    PushObject(pBinding, v, pObject);
    // Drops the local reference that Construct returned, once the object has been pushed.
    pObject->Release();
}

// On success the blob itself stays on the stack as the pushed value; nothing else is pushed.
void PushBytes(HSQUIRRELVM v, const CArgumentBytes* pBytes)
{
    SQUserPointer pData = sqstd_createblob(v, static_cast<SQInteger>(pBytes->GetLength()));
    if (pData == nullptr)
    {
        sq_pushnull(v);
        return;
    }
    // An empty byte value gives an empty blob, and its data is never touched.
    if (pBytes->GetLength() > 0)
        memcpy(pData, pBytes->GetData(), pBytes->GetLength());
}

// Only a CSqFunction whose environment belongs to this same binding can be pushed back. Functions
// from another binding, or of another kind, arrive as null.
void PushFunction(CSqScripting* pBinding, HSQUIRRELVM v, const CArgumentFunction* pValue)
{
    // A closure of this VM that went out as a function value comes back as itself.
    const auto* pFunction = dynamic_cast<const CSqFunction*>(pValue->GetFunction());
    if (pFunction == nullptr || pFunction->GetEnvironment() == nullptr ||
        pFunction->GetEnvironment()->GetBinding() != pBinding)
    {
        sq_pushnull(v);
        return;
    }
    pFunction->Push(v);
}

// Every branch shown here leaves exactly one new value on the stack. The array and map loops below
// rely on that, because they find their container at -3.
void Push(CSqScripting* pBinding, HSQUIRRELVM v, const CArgument* pValue, int iDepth)
{
    if (pValue == nullptr)
    {
        sq_pushnull(v);
        return;
    }
    switch (pValue->GetType())
    {
    case ARGUMENT_BOOLEAN:
        sq_pushbool(v, static_cast<const CArgumentBoolean*>(pValue)->m_bValue);
        break;
    case ARGUMENT_STRING:
    {
        const auto* pString = static_cast<const CArgumentString*>(pValue);
        sq_pushstring(v, pString->GetData(), static_cast<SQInteger>(pString->GetLength()));
        break;
    }
    case ARGUMENT_INTEGER:
        // Integers and long integers both become SQInteger, so the difference between them is lost
        // on the Squirrel side.
        sq_pushinteger(v, static_cast<const CArgumentInteger*>(pValue)->m_Value);
        break;
    case ARGUMENT_LONGINTEGER:
        sq_pushinteger(v, static_cast<const CArgumentLongInteger*>(pValue)->m_Value);
        break;
    case ARGUMENT_FLOAT:
        sq_pushfloat(v, static_cast<const CArgumentFloat*>(pValue)->m_Value);
        break;
    case ARGUMENT_DOUBLE:
        // Doubles are narrowed to SQFloat, so precision beyond a float is dropped.
        sq_pushfloat(v, static_cast<SQFloat>(static_cast<const CArgumentDouble*>(pValue)->m_Value));
        break;
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
        PushObject(pBinding, v, static_cast<const CArgumentObject*>(pValue)->GetObject());
        break;
    case ARGUMENT_VECTOR2D:
        PushBoxed(pBinding, v, WELLKNOWN_VEC2, static_cast<const CArgumentVector2D*>(pValue)->m_Value);
        break;
    case ARGUMENT_VECTOR3D:
        PushBoxed(pBinding, v, WELLKNOWN_VEC3, static_cast<const CArgumentVector3D*>(pValue)->m_Value);
        break;
    case ARGUMENT_MATRIX4X4:
        PushBoxed(pBinding, v, WELLKNOWN_MATRIX4X4, static_cast<const CArgumentMatrix4x4*>(pValue)->m_Value);
        break;
    case ARGUMENT_ARRAY:
    {
        const auto* pArray = static_cast<const CArgumentArray*>(pValue);
        // A container met at ARGUMENT_MAX_DEPTH becomes null and its contents are dropped. The
        // depth check uses the same limit as the conversion the other way.
        if (iDepth >= ARGUMENT_MAX_DEPTH)
        {
            sq_pushnull(v);
            break;
        }
        // The array is created with its final size, and sq_rawset fills slots 0 to n-1 in order.
        // Stack: array at -3, key at -2, value at -1; rawset pops the key and the value.
        sq_newarray(v, static_cast<SQInteger>(pArray->GetCount()));
        SQInteger iKey = 0;
        for (const CArgument* pElement : *pArray)
        {
            sq_pushinteger(v, iKey++);
            Push(pBinding, v, pElement, iDepth + 1);
            sq_rawset(v, -3);
        }
        break;
    }
    case ARGUMENT_MAP:
    {
        const auto* pMap = static_cast<const CArgumentMap*>(pValue);
        if (iDepth >= ARGUMENT_MAX_DEPTH)
        {
            sq_pushnull(v);
            break;
        }
        // Each key is pushed as a counted string, so keys with zero bytes keep their full length.
        // sq_newslot with SQFalse pops the key and the value and leaves the table on top.
        sq_newtableex(v, static_cast<SQInteger>(pMap->GetCount()));
        for (const auto& Entry : *pMap)
        {
            sq_pushstring(v, Entry.first.data(), static_cast<SQInteger>(Entry.first.size()));
            Push(pBinding, v, Entry.second, iDepth + 1);
            sq_newslot(v, -3, SQFalse);
        }
        break;
    }
    case ARGUMENT_BYTES:
        PushBytes(v, static_cast<const CArgumentBytes*>(pValue));
        break;
    case ARGUMENT_SQREF:
        static_cast<const CArgumentSqRef*>(pValue)->Push(v);
        break;
    case ARGUMENT_FUNCTION:
        PushFunction(pBinding, v, static_cast<const CArgumentFunction*>(pValue));
        break;
    default:
        sq_pushnull(v);
        break;
    }
}

// Declared ahead because ConvertArray and Convert call each other.
CArgument* Convert(SConversion& Conversion, HSQUIRRELVM v, SQInteger iIndex, int iDepth);

CArgument* ConvertArray(SConversion& Conversion, HSQUIRRELVM v, SQInteger iIndex, int iDepth)
{
    HSQOBJECT Array;
    // The array's heap address, taken from the handle, is the identity that IsOpen compares.
    sq_getstackobj(v, iIndex, &Array);
    const void* pArray = Array._unVal.pArray;
    // Undefined rather than nil, so a cut-off or self-containing array can be told apart from a
    // real null element.
    if (iDepth >= ARGUMENT_MAX_DEPTH || Conversion.IsOpen(pArray, iDepth))
        return CArgument::Create(ARGUMENT_UNDEFINED);
    // Entries deeper than iDepth may hold stale pointers from earlier siblings; IsOpen never reads
    // them.
    Conversion.m_rgpOpenArrays[iDepth] = pArray;
    SQInteger iSize = sq_getsize(v, iIndex);
    // A negative size is treated as zero before it reaches the size_t capacity.
    auto* pResult = new CArgumentArray(static_cast<size_t>(iSize > 0 ? iSize : 0));
    for (SQInteger i = 0; i < iSize; ++i)
    {
        sq_pushinteger(v, i);
        // Raw access skips delegates and metamethods, so no script code runs during the
        // conversion. An element that cannot be read becomes undefined, and the loop moves on to
        // the next index.
        if (SQ_FAILED(sq_rawget(v, iIndex)))
        {
            pResult->Append(CArgument::Create(ARGUMENT_UNDEFINED));
            continue;
        }
        // The element is addressed by the absolute top index, so deeper pushes cannot shift it. It
        // is popped afterwards, which keeps the stack at its starting height for the next index.
        pResult->Append(Convert(Conversion, v, sq_gettop(v), iDepth + 1));
        sq_poptop(v);
    }
    return pResult;
}

CArgument* ConvertInstance(CSqScripting* pBinding, HSQUIRRELVM v, SQInteger iIndex)
{
    // Native engine objects go through reflection. Blobs become bytes sized by the blob's own
    // length, with a negative size treated as zero.
    if (CBaseObject* pObject = ToObject(v, iIndex))
        return Reflection::ToArgument(pObject, pBinding->GetScripting());
    SQUserPointer pData;
    if (SQ_SUCCEEDED(sqstd_getblob(v, iIndex, &pData)))
    {
        SQInteger iSize = sqstd_getblobsize(v, iIndex);
        return new CArgumentBytes(pData, static_cast<size_t>(iSize > 0 ? iSize : 0));
    }
    // Script classes, instances without an object and the other library classes.
    return CArgument::Create(ARGUMENT_NIL);
}

// Values that need no walk; null for arrays. Numbers and booleans are read from the handle itself,
// without a further call into the VM.
CArgument* ConvertLeaf(CSqScripting* pBinding, HSQUIRRELVM v, SQInteger iIndex, const HSQOBJECT& Object)
{
    // Never walks into containers. Returns null only for arrays, which is the signal for the
    // caller to start a walk.
    switch (Object._type)
    {
    case OT_NULL:
        return CArgument::Create(ARGUMENT_NIL);
    case OT_BOOL:
        return new CArgumentBoolean(sq_objtobool(&Object) != SQFalse);
    case OT_INTEGER:
    {
        SQInteger iValue = Object._unVal.nInteger;
        // 2147483647 itself travels as a long integer, as it does from every language.
        if (iValue >= INT32_MIN && iValue < INT32_MAX)
            return new CArgumentInteger(static_cast<int32_t>(iValue));
        return new CArgumentLongInteger(static_cast<int64_t>(iValue));
    }
    case OT_FLOAT:
        return new CArgumentFloat(Object._unVal.fFloat);
    case OT_STRING:
    {
        const SQChar* pData = nullptr;
        SQInteger iLength = 0;
        // The length comes from the VM, not from a terminator, so strings with zero bytes stay
        // whole.
        sq_getstringandsize(v, iIndex, &pData, &iLength);
        return new CArgumentString(pData, static_cast<size_t>(iLength));
    }
    case OT_ARRAY:
        return nullptr;
    case OT_CLOSURE:
    {
        // The closure is captured together with the environment that is current at conversion
        // time. The local reference from new is released once the argument value holds the
        // function.
        auto* pFunction = new CSqFunction(pBinding->GetHandle(), v, iIndex, pBinding->GetCurrentEnvironment());
        auto* pValue = new CArgumentFunction(pFunction);
        pFunction->Release();
        return pValue;
    }
    case OT_INSTANCE:
        return ConvertInstance(pBinding, v, iIndex);
    default:
        // Tables, classes, generators and every other kind stay references into the VM rather than
        // copies.
        return new CArgumentSqRef(pBinding->GetHandle(), v, iIndex);
    }
}

// The budget is charged before the type is even looked at. With a root array plus
// MAX_CONVERTED_VALUES - 1 charges, at most 1 << 20 values come out real; everything after that is
// undefined.
CArgument* Convert(SConversion& Conversion, HSQUIRRELVM v, SQInteger iIndex, int iDepth)
{
    if (--Conversion.m_iBudget < 0)
        return CArgument::Create(ARGUMENT_UNDEFINED);
    HSQOBJECT Object;
    sq_getstackobj(v, iIndex, &Object);
    if (CArgument* pValue = ConvertLeaf(Conversion.m_pBinding, v, iIndex, Object))
        return pValue;
    return ConvertArray(Conversion, v, iIndex, iDepth);
}

} // namespace

void PushArgument(CSqScripting* pBinding, HSQUIRRELVM v, const CArgument* pValue)
{
    Push(pBinding, v, pValue, 0);
}

// A non-array value takes the leaf path with no budget and no open-array bookkeeping.
CArgument* ToArgument(CSqScripting* pBinding, HSQUIRRELVM v, SQInteger iIndex)
{
    // A relative index is made absolute first, because conversion pushes values. For example, with
    // a top of 5, an index of -1 becomes 5.
    if (iIndex < 0)
        iIndex = sq_gettop(v) + iIndex + 1;
    HSQOBJECT Object;
    sq_getstackobj(v, iIndex, &Object);
    if (Object._type != OT_ARRAY)
        return ConvertLeaf(pBinding, v, iIndex, Object);
    SConversion Conversion;
    Conversion.m_pBinding = pBinding;
    // Minus one for the root array, which ConvertArray handles without passing through Convert.
    Conversion.m_iBudget = MAX_CONVERTED_VALUES - 1;
    return ConvertArray(Conversion, v, iIndex, 0);
}

} // namespace Lumen3D
