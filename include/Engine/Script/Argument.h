// CArgument: the script value. Every value that crosses a boundary of the
// scripting system (native calls, events, commands, timers, element data,
// network events, plug-ins) is one of these reference-counted values with a
// one-byte type tag. The payload encoding of each kind is part of the network
// protocol; the tag is written by whoever frames the value.
#pragma once

#include "Engine/Objects/RefCounted.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class Stream;
class CBaseObject;
class ReflectedClass;
class INetObjectResolver;

/// The type tags of script values; their numbers are part of the wire format.
enum eArgumentType : uint8_t
{
    ARGUMENT_NIL = 0,
    ARGUMENT_BOOLEAN = 1,
    ARGUMENT_STRING = 2,
    ARGUMENT_TABLE = 3, // reserved
    ARGUMENT_INTEGER = 4,
    ARGUMENT_FLOAT = 5,
    ARGUMENT_NETOBJECT = 6,
    ARGUMENT_OBJECT = 7,
    ARGUMENT_VECTOR2D = 8,
    ARGUMENT_VECTOR3D = 9,
    ARGUMENT_VECTOR4D = 10, // reserved
    ARGUMENT_MATRIX4X4 = 11,
    ARGUMENT_UNDEFINED = 12,
    ARGUMENT_LUAREF = 13,
    ARGUMENT_JSVALUE = 14,
    ARGUMENT_LONGINTEGER = 15,
    ARGUMENT_DOUBLE = 16,
    ARGUMENT_ARRAY = 17,
    ARGUMENT_MAP = 18,
    ARGUMENT_FUNCTION = 19,
    ARGUMENT_SQREF = 20,
    ARGUMENT_BYTES = 21,
    ARGUMENT_TYPE_COUNT = 22,
};

/// Enumerator names of the tags, for log messages.
extern const char* const g_rgpszArgumentTypes[ARGUMENT_TYPE_COUNT];
/// Script-facing type names of the tags.
extern const char* const g_rgpszArgumentTypeNames[ARGUMENT_TYPE_COUNT];

/// The script-facing name of a tag; "unknown" beyond the table.
const char* GetArgumentTypeName(uint8_t ucType);
/// The enumerator name of a tag; "ARGUMENT_UNKNOWN" beyond the table.
const char* GetArgumentTypeEnumName(uint8_t ucType);

// Limits on decoding untrusted bytes. Arrays and maps nested deeper than
// ARGUMENT_MAX_DEPTH are refused when read and when written, so the server
// never emits what it would refuse itself. A string, byte buffer or map key is
// at most ARGUMENT_MAX_STRING_LENGTH bytes, and its buffer grows only as its
// bytes actually arrive. A map reserves room for at most
// ARGUMENT_MAP_RESERVE_LIMIT entries up front, whatever count it announces.
// What containers make while decoding is held to a budget proportional to the
// input (CArgumentDecodeBudget).
constexpr int ARGUMENT_MAX_DEPTH = 32;
constexpr uint32_t ARGUMENT_MAX_STRING_LENGTH = 16u * 1024u * 1024u;
constexpr uint32_t ARGUMENT_MAP_RESERVE_LIMIT = 1024;
/// The element count of an array is one byte on the wire.
constexpr size_t ARGUMENT_MAX_ARRAY_ELEMENTS = 255;

class CArgument : public CRefCounted
{
public:
    /// A new empty value of a kind (count 1), or null for kinds made only by their owners.
    static CArgument* Create(uint8_t ucType);

    // Values are small and made on every native call; they come from a
    // per-thread cache of small blocks instead of the general heap.
    static void* operator new(size_t uiSize);
    static void operator delete(void* pBlock, size_t uiSize);

    /// Replaces the payload with one read from the stream (the tag is already consumed).
    virtual bool Read(Stream* pStream);
    /// The number of bytes Write produces, tag excluded; false when the kind has no encoding.
    virtual bool GetSize(size_t& uiSize) const;
    /// Writes the payload only.
    virtual bool Write(Stream* pStream) const;
    /// A copy with count 1, or null when the kind cannot be copied.
    virtual CArgument* Clone() const;

    uint8_t GetType() const { return m_ucType; }
    /// Tags 4, 5, 15 and 16.
    bool IsNumber() const
    {
        return m_ucType == ARGUMENT_INTEGER || m_ucType == ARGUMENT_FLOAT || m_ucType == ARGUMENT_LONGINTEGER ||
               m_ucType == ARGUMENT_DOUBLE;
    }
    /// Tags 0 and 12.
    bool IsNull() const { return m_ucType == ARGUMENT_NIL || m_ucType == ARGUMENT_UNDEFINED; }
    /// Tags 6 and 7.
    bool IsObject() const { return m_ucType == ARGUMENT_NETOBJECT || m_ucType == ARGUMENT_OBJECT; }

    INetObjectResolver* GetResolver() const { return m_pResolver; }
    void SetResolver(INetObjectResolver* pResolver) { m_pResolver = pResolver; }

    // Plain numeric conversion of any number kind. Floating values truncate
    // toward zero and saturate at the limits of a 64-bit integer (NaN gives 0);
    // narrower integers take the low bits of that 64-bit value, except that
    // values at or above 2^63 convert to uint64 exactly. On a value that is not
    // a number they report the assertion and leave the output untouched.
    bool ToNumber(int32_t& iOut) const;
    bool ToNumber(uint32_t& uiOut) const;
    bool ToNumber(int64_t& iOut) const;
    bool ToNumber(uint64_t& uiOut) const;
    bool ToNumber(float& fOut) const;
    bool ToNumber(double& dOut) const;

    /// The held object when it is an instance of the class (or derives from it); otherwise null.
    CBaseObject* ToObject(const ReflectedClass* pClass) const;

protected:
    explicit CArgument(uint8_t ucType) : m_ucType(ucType) {}
    /// Gives a fresh copy this value's resolver; clones keep it.
    CArgument* WithResolver(CArgument* pClone) const
    {
        pClone->m_pResolver = m_pResolver;
        return pClone;
    }

private:
    uint8_t m_ucType;
    INetObjectResolver* m_pResolver = nullptr;
};

} // namespace Lumen3D
