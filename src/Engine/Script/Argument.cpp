// The script value base: type tables, the value factory, numeric conversion
// and the codec helpers shared by the containers.
#include "Engine/Script/Argument.h"

#include "ArgumentCodec.h"
#include "Engine/Core/Assert.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/ReflectedClass.h"

#include <cmath>
#include <limits>

namespace Lumen3D
{

// Both tables are indexed by the type tag, so their order must follow the ARGUMENT_ tags and each
// must hold exactly ARGUMENT_TYPE_COUNT entries.
const char* const g_rgpszArgumentTypes[ARGUMENT_TYPE_COUNT] = {
    "ARGUMENT_NIL",         "ARGUMENT_BOOLEAN",   "ARGUMENT_STRING",    "ARGUMENT_TABLE",    "ARGUMENT_INTEGER",
    "ARGUMENT_FLOAT",       "ARGUMENT_NETOBJECT", "ARGUMENT_OBJECT",    "ARGUMENT_VECTOR2D", "ARGUMENT_VECTOR3D",
    "ARGUMENT_VECTOR4D",    "ARGUMENT_MATRIX4X4", "ARGUMENT_UNDEFINED", "ARGUMENT_LUAREF",   "ARGUMENT_JSVALUE",
    "ARGUMENT_LONGINTEGER", "ARGUMENT_DOUBLE",    "ARGUMENT_ARRAY",     "ARGUMENT_MAP",      "ARGUMENT_FUNCTION",
    "ARGUMENT_SQREF",       "ARGUMENT_BYTES",
};

// These are the script-facing names: integer and long integer both read "integer", and float and
// double both read "number".
const char* const g_rgpszArgumentTypeNames[ARGUMENT_TYPE_COUNT] = {
    "null",     "boolean",  "string",   "table",     "integer",   "number", "element", "instance",
    "Vector2D", "Vector3D", "Vector4D", "Matrix4x4", "undefined", "luaref", "jsvalue", "integer",
    "number",   "array",    "map",      "function",  "sqref",     "bytes",
};

// Tags past the table give "unknown" instead of reading out of bounds.
const char* GetArgumentTypeName(uint8_t ucType)
{
    return ucType < ARGUMENT_TYPE_COUNT ? g_rgpszArgumentTypeNames[ucType] : "unknown";
}

const char* GetArgumentTypeEnumName(uint8_t ucType)
{
    return ucType < ARGUMENT_TYPE_COUNT ? g_rgpszArgumentTypes[ucType] : "ARGUMENT_UNKNOWN";
}

// Builds an empty value of the tag's type; nil and undefined are plain CArgument objects that
// differ only by tag. Tags not listed here, Vector4D among them, give null, so every caller must
// check the result.
CArgument* CArgument::Create(uint8_t ucType)
{
    switch (ucType)
    {
    case ARGUMENT_NIL:
    case ARGUMENT_UNDEFINED:
        return new CArgument(ucType);
    case ARGUMENT_BOOLEAN:
        return new CArgumentBoolean();
    case ARGUMENT_STRING:
        return new CArgumentString();
    case ARGUMENT_INTEGER:
        return new CArgumentInteger();
    case ARGUMENT_FLOAT:
        return new CArgumentFloat();
    case ARGUMENT_VECTOR2D:
        return new CArgumentVector2D();
    case ARGUMENT_VECTOR3D:
        return new CArgumentVector3D();
    case ARGUMENT_MATRIX4X4:
        return new CArgumentMatrix4x4();
    case ARGUMENT_LONGINTEGER:
        return new CArgumentLongInteger();
    case ARGUMENT_DOUBLE:
        return new CArgumentDouble();
    case ARGUMENT_ARRAY:
        return new CArgumentArray();
    case ARGUMENT_MAP:
        return new CArgumentMap();
    case ARGUMENT_FUNCTION:
        return new CArgumentFunction();
    case ARGUMENT_BYTES:
        return new CArgumentBytes();
    default:
        // Element references come from the net object layer, binding values from their bindings.
        return nullptr;
    }
}

// The base kind carries no payload. Reading consumes nothing and succeeds, GetSize reports 0 and
// Write emits nothing.
bool CArgument::Read(Stream*)
{
    return true;
}

bool CArgument::GetSize(size_t& uiSize) const
{
    uiSize = 0;
    return true;
}

bool CArgument::Write(Stream*) const
{
    return true;
}

CArgument* CArgument::Clone() const
{
    // Only the payload-free tags are cloned by this base version; any other tag returns null here.
    if (m_ucType == ARGUMENT_NIL || m_ucType == ARGUMENT_UNDEFINED)
        return WithResolver(new CArgument(m_ucType));
    return nullptr;
}

namespace
{

// These are exactly 2^63 and 2^64. Both are representable as doubles, so they serve as precise
// bounds in the range checks.
constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double TWO_POW_64 = 18446744073709551616.0;

// A floating value truncated toward zero into the signed 64-bit range.
int64_t TruncateToInt64(double d)
{
    // NaN has no integer value and becomes 0.
    if (std::isnan(d))
        return 0;
    // Values from 2^63 up saturate, so 1e19 gives INT64_MAX. The lower test is strict because
    // -2^63 itself fits and converts exactly.
    if (d >= TWO_POW_63)
        return std::numeric_limits<int64_t>::max();
    if (d < -TWO_POW_63)
        return std::numeric_limits<int64_t>::min();
    // Inside the range the cast truncates toward zero: -3.7 gives -3.
    return static_cast<int64_t>(d);
}

// The floating payload of a float or double value.
double FloatingValue(const CArgument* pArg)
{
    // Anything that is not a float is read as a double, so callers must pass only the two floating
    // kinds.
    if (pArg->GetType() == ARGUMENT_FLOAT)
        return static_cast<const CArgumentFloat*>(pArg)->m_Value;
    return static_cast<const CArgumentDouble*>(pArg)->m_Value;
}

// The signed 64-bit conversion every integer target starts from.
int64_t ToInt64(const CArgument* pArg)
{
    switch (pArg->GetType())
    {
    case ARGUMENT_INTEGER:
        return static_cast<const CArgumentInteger*>(pArg)->m_Value;
    case ARGUMENT_LONGINTEGER:
        return static_cast<const CArgumentLongInteger*>(pArg)->m_Value;
    default:
        // All other tags are taken as floating values and truncated with saturation.
        return TruncateToInt64(FloatingValue(pArg));
    }
}

double ToDouble(const CArgument* pArg)
{
    switch (pArg->GetType())
    {
    case ARGUMENT_INTEGER:
        return static_cast<const CArgumentInteger*>(pArg)->m_Value;
    case ARGUMENT_LONGINTEGER:
        // Long integers beyond 2^53 in magnitude can lose low bits in this conversion.
        return static_cast<double>(static_cast<const CArgumentLongInteger*>(pArg)->m_Value);
    default:
        return FloatingValue(pArg);
    }
}

} // namespace

bool CArgument::ToNumber(int32_t& iOut) const
{
    int64_t i;
    if (!ToNumber(i))
        return false;
    // Keeps the low 32 bits of the 64-bit result, so 3000000000 becomes -1294967296. A float of
    // 1e19 first saturates to INT64_MAX and so ends as -1.
    iOut = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i)));
    return true;
}

bool CArgument::ToNumber(uint32_t& uiOut) const
{
    int64_t i;
    if (!ToNumber(i))
        return false;
    // The same wrap applies: -1 becomes 4294967295 and 4294967297 becomes 1.
    uiOut = static_cast<uint32_t>(static_cast<uint64_t>(i));
    return true;
}

bool CArgument::ToNumber(int64_t& iOut) const
{
    // A non-number trips the assertion, then returns false and leaves the output unchanged.
    LASSERT(IsNumber());
    if (!IsNumber())
        return false;
    iOut = ToInt64(this);
    return true;
}

bool CArgument::ToNumber(uint64_t& uiOut) const
{
    LASSERT(IsNumber());
    if (!IsNumber())
        return false;
    // Floats from 2^63 up cannot take the signed path, so they are handled first. At or above 2^64
    // they saturate to UINT64_MAX; between 2^63 and 2^64 they convert directly.
    if (m_ucType == ARGUMENT_FLOAT || m_ucType == ARGUMENT_DOUBLE)
    {
        double d = FloatingValue(this);
        if (d >= TWO_POW_64)
        {
            uiOut = std::numeric_limits<uint64_t>::max();
            return true;
        }
        if (d >= TWO_POW_63)
        {
            uiOut = static_cast<uint64_t>(d);
            return true;
        }
    }
    // Everything else goes through the signed conversion and wraps: -1 and -1.0 both give
    // 18446744073709551615, and NaN gives 0.
    uiOut = static_cast<uint64_t>(ToInt64(this));
    return true;
}

bool CArgument::ToNumber(float& fOut) const
{
    LASSERT(IsNumber());
    if (!IsNumber())
        return false;
    // A float is copied unchanged; any other kind goes through double and is rounded to float.
    fOut = m_ucType == ARGUMENT_FLOAT ? static_cast<const CArgumentFloat*>(this)->m_Value
                                      : static_cast<float>(ToDouble(this));
    return true;
}

bool CArgument::ToNumber(double& dOut) const
{
    LASSERT(IsNumber());
    if (!IsNumber())
        return false;
    dOut = ToDouble(this);
    return true;
}

CBaseObject* CArgument::ToObject(const ReflectedClass* pClass) const
{
    LASSERT(IsObject());
    // The result is null for a non-object, a null class, an object that is gone, or an object
    // whose class fails IsA(pClass).
    if (!IsObject() || pClass == nullptr)
        return nullptr;
    CBaseObject* pObject = static_cast<const CArgumentObject*>(this)->GetObject();
    if (pObject == nullptr)
        return nullptr;
    ReflectedClass* pObjectClass = pObject->GetReflectedClass();
    return pObjectClass && pObjectClass->IsA(pClass) ? pObject : nullptr;
}

// Codec helpers ---------------------------------------------------------------

namespace
{
// This nesting depth is per thread and shared by every guard. Nested containers on one thread add
// up, while other threads count separately.
thread_local int t_iArgumentDepth = 0;
}

CArgumentDepthGuard::CArgumentDepthGuard()
{
    // The depth is counted on entry, before IsAllowed is asked. The outermost guard therefore sees
    // 1, and nesting exactly ARGUMENT_MAX_DEPTH deep is still allowed.
    ++t_iArgumentDepth;
}

CArgumentDepthGuard::~CArgumentDepthGuard()
{
    // The depth is undone even when IsAllowed refused, so a refused container leaves it as it
    // found it.
    --t_iArgumentDepth;
}

bool CArgumentDepthGuard::IsAllowed() const
{
    return t_iArgumentDepth <= ARGUMENT_MAX_DEPTH;
}

CArgument* CreateArgumentForRead(uint8_t ucType, INetObjectResolver* pResolver)
{
    // Net-object values are made here with an invalid id and the resolver, because Create returns
    // null for that tag. Every other tag goes through Create.
    CArgument* pValue = ucType == ARGUMENT_NETOBJECT ? new CArgumentNetObject(INVALID_NETWORK_ID, pResolver)
                                                     : CArgument::Create(ucType);
    // Tags that Create refuses give null, which the callers treat as a failed read.
    if (pValue)
        pValue->SetResolver(pResolver);
    return pValue;
}

// Indexed by tag; a kind that a container cannot make costs nothing, as it fails anyway.
const uint8_t g_aucDecodedValueSizes[ARGUMENT_TYPE_COUNT] = {
    sizeof(CArgument), // nil
    sizeof(CArgumentBoolean),
    sizeof(CArgumentString),
    0, // table (reserved)
    sizeof(CArgumentInteger),
    sizeof(CArgumentFloat),
    sizeof(CArgumentNetObject),
    0, // object (no encoding)
    sizeof(CArgumentVector2D),
    sizeof(CArgumentVector3D),
    0, // Vector4D (reserved)
    sizeof(CArgumentMatrix4x4),
    sizeof(CArgument), // undefined
    0,                 // Lua reference
    0,                 // JavaScript value
    sizeof(CArgumentLongInteger),
    sizeof(CArgumentDouble),
    sizeof(CArgumentArray),
    sizeof(CArgumentMap),
    sizeof(CArgumentFunction),
    0, // Squirrel reference
    sizeof(CArgumentBytes),
};

// Counts the bytes of a length written seven bits per byte: 0 to 127 take 1, 128 to 16383 take 2,
// and 16384 takes 3.
size_t GetLengthPrefixSize(uint64_t uiLength)
{
    size_t uiBytes = 1;
    while (uiLength > 127)
    {
        uiLength >>= 7;
        ++uiBytes;
    }
    return uiBytes;
}

} // namespace Lumen3D
