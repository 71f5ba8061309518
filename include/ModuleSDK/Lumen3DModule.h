// Lumen3DModule.h: everything a native module needs to extend the server's
// script interface. A module is a shared object named in server.xml; the
// server loads it during configuration, calls its RegisterModule entry with an
// IModuleInterface, and at shutdown calls UnregisterModule before unloading it.
//
// The interfaces are a binary boundary: each is a table of virtual operations
// that begins with GetInterface, AddRef and Release, and the order of the
// operations below is part of that boundary. Interfaces are reference-counted:
// every interface handed out through an out pointer carries one reference that
// the receiver releases. Every operation returns a result code (eResult) unless
// it says otherwise. Modules are called on the server's main thread only.
//
// This header stands alone: it needs nothing from the server but itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Lumen3D
{
namespace Interfaces
{

/// A 16-byte interface identifier, compared byte for byte.
struct tUUID
{
    uint8_t m_Bytes[16];

    bool operator==(const tUUID& Other) const { return std::memcmp(m_Bytes, Other.m_Bytes, 16) == 0; }
    bool operator!=(const tUUID& Other) const { return !(*this == Other); }
};

/// Result codes of every operation.
enum eResult : int32_t
{
    RESULT_OK = 0,
    /// Refused in the current state; the reason is in the error text or the call's error.
    RESULT_REFUSED = -1,
    /// Already set (a destructor is already attached).
    RESULT_ALREADY_SET = -2,
    /// The server could not create or register the item.
    RESULT_CREATE_FAILED = -3,
    /// An index or value is out of range.
    RESULT_OUT_OF_RANGE = -4,
    /// Not found or unsupported: unknown identifier, missing key, object of another class.
    RESULT_NOT_FOUND = -5,
    /// A required pointer argument is null.
    RESULT_NULL_POINTER = -6,
    /// A return value was already given, or the value could not be created.
    RESULT_NO_VALUE = -7,
};

/// The version of this boundary; GetAPIVersion reports the server's.
constexpr int32_t MODULE_API_VERSION_MAJOR = 1;
constexpr int32_t MODULE_API_VERSION_MINOR = 1;

/// Log levels for IModuleInterface::Log.
enum eModuleLogLevel : int32_t
{
    MODULE_LOG_NONE = 0,
    MODULE_LOG_VERBOSE = 1,
    MODULE_LOG_DEBUG = 2,
    MODULE_LOG_INFO = 3,
    MODULE_LOG_WARN = 4,
    MODULE_LOG_ERROR = 5,
    MODULE_LOG_CRITICAL = 6,
};

/// Type tags of script values (IArgument::GetType, property types).
enum eValueType : int32_t
{
    VALUE_NULL = 0,
    VALUE_BOOLEAN = 1,
    VALUE_STRING = 2,
    VALUE_INTEGER = 4,
    VALUE_FLOAT = 5,
    VALUE_ELEMENT = 6,
    VALUE_OBJECT = 7,
    VALUE_VECTOR2D = 8,
    VALUE_VECTOR3D = 9,
    VALUE_VECTOR4D = 10,
    VALUE_MATRIX4X4 = 11,
    VALUE_UNDEFINED = 12,
    VALUE_LONGINTEGER = 15,
    VALUE_DOUBLE = 16,
    VALUE_ARRAY = 17,
    VALUE_DICTIONARY = 18,
    VALUE_FUNCTION = 19,
    VALUE_BYTES = 21,
};

struct tVector2D
{
    float x, y;
};
struct tVector3D
{
    float x, y, z;
};
struct tVector4D
{
    float x, y, z, w;
};
/// Sixteen floats in the server's storage order.
struct tMatrix4x4
{
    float m[16];
};

class INativeState;
class IBaseObject;

/// A script function implemented by the module: true on success; on failure call INativeState::SetError first.
using tModuleFunction = bool (*)(INativeState* pState, int32_t iArgumentCount, void* pUserData);
/// Runs when the server destroys an object the callback was attached to.
using tModuleDestructor = void (*)(IBaseObject* pObject, void* pUserData);

class IUnknown
{
public:
    /// Answers a further interface of the same object (with a new reference), or RESULT_NOT_FOUND.
    virtual int32_t GetInterface(const tUUID& Id, void** ppOut) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IReflectedClass;
class IReflectedNamespace;
class IDefineHandlers;
class IScripting;
class IArgument;
class IArray;
class IDictionary;
class IFunction;
class IStream;

/// One per module, handed to RegisterModule.
class IModuleInterface : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0xa8, 0xdd, 0x54, 0xf8, 0x5a, 0xfd, 0x38, 0x46, 0xb3, 0x91, 0x71, 0xfd, 0x58, 0xe5, 0x8d, 0x57}};

    /// The boundary version the server speaks.
    virtual int32_t GetAPIVersion(int32_t* piMajor, int32_t* piMinor) = 0;
    /// IArgumentFactory::IID: a new factory; IBaseObject::IID: a new plain object; other: RESULT_NOT_FOUND.
    virtual int32_t CreateInstance(const tUUID& Id, void** ppOut) = 0;
    virtual int32_t GetScripting(IScripting** ppOut) = 0;
    /// The module's namespace; RESULT_REFUSED ("Module not registered") before SetInternalName.
    virtual int32_t GetNamespace(IReflectedNamespace** ppOut) = 0;
    /// Creates (or finds) the module's namespace under the global one; only once.
    virtual int32_t SetInternalName(const char* szName) = 0;
    /// Writes the text to the server log at a level 0..6.
    virtual int32_t Log(int32_t iLevel, const char* szText) = 0;
    /// Sets the error text and, during RegisterModule, marks the registration as failed.
    virtual int32_t SetError(const char* szText) = 0;
    /// The server's last error text; owned by the server.
    virtual const char* GetError() = 0;

protected:
    ~IModuleInterface() = default;
};

class IScripting : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0xc6, 0x55, 0x2d, 0xc1, 0x90, 0x5c, 0xa9, 0x41, 0xaa, 0x43, 0x5e, 0xe2, 0x71, 0x5c, 0x40, 0xa5}};

    /// The global namespace.
    virtual int32_t GetGlobal(IReflectedNamespace** ppOut) = 0;
    /// Asks every script engine to collect garbage.
    virtual int32_t CollectGarbage() = 0;
    virtual int32_t GetDefineHandlers(IDefineHandlers** ppOut) = 0;

protected:
    ~IScripting() = default;
};

/// Script constants.
class IDefineHandlers : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x8a, 0x74, 0x62, 0x05, 0x92, 0x73, 0x89, 0x44, 0xb2, 0xf5, 0x10, 0x60, 0x32, 0x7f, 0xa2, 0xc8}};

    virtual int32_t DefineSigned(const char* szName, int32_t iValue) = 0;
    virtual int32_t DefineUnsigned(const char* szName, uint32_t uiValue) = 0;

protected:
    ~IDefineHandlers() = default;
};

class IReflectedNamespace : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0xa7, 0xc5, 0x36, 0x72, 0xe2, 0x6f, 0x07, 0x46, 0xb7, 0x07, 0x9d, 0xbf, 0x40, 0x11, 0x24, 0xaf}};

    virtual int32_t Clear() = 0;
    /// The direct child of exactly that name; RESULT_NOT_FOUND when there is none.
    virtual int32_t GetNamespace(const char* szName, IReflectedNamespace** ppOut) = 0;
    /// The child of that name, created when there is none.
    virtual int32_t AddNamespace(const char* szName, IReflectedNamespace** ppOut) = 0;
    virtual int32_t RegisterFunction(const char* szName, const char* szTypeString, tModuleFunction pfnFunction,
                                     void* pUserData) = 0;
    /// A property; without setter it is read-only.
    virtual int32_t AddProperty(void* pUserData, const char* szName, int32_t iType, tModuleFunction pfnGetter,
                                tModuleFunction pfnSetter) = 0;
    virtual int32_t NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pBaseClass) = 0;
    /// The namespace's name; owned by the server.
    virtual const char* GetName() = 0;

protected:
    ~IReflectedNamespace() = default;
};

class IReflectedClass : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x5d, 0xf8, 0xa8, 0x0b, 0x86, 0x98, 0xff, 0x40, 0x8c, 0xf0, 0x90, 0xcb, 0x1f, 0x9a, 0x6d, 0x8a}};

    virtual const char* GetName() = 0;
    virtual int32_t Clear() = 0;
    /// RESULT_OK when this class is the other one or derives from it, else RESULT_NOT_FOUND.
    virtual int32_t IsA(IReflectedClass* pOther) = 0;
    virtual int32_t RegisterConstructor(const char* szTypeString, tModuleFunction pfnFunction, void* pUserData) = 0;
    virtual int32_t RegisterClone(tModuleFunction pfnFunction, void* pUserData) = 0;
    virtual int32_t RegisterMove(tModuleFunction pfnFunction, void* pUserData) = 0;
    virtual int32_t RegisterToString(tModuleFunction pfnFunction, void* pUserData) = 0;
    virtual int32_t RegisterFunction(const char* szName, const char* szTypeString, tModuleFunction pfnFunction,
                                     void* pUserData) = 0;
    virtual int32_t AddProperty(void* pUserData, const char* szName, int32_t iType, tModuleFunction pfnGetter,
                                tModuleFunction pfnSetter) = 0;

protected:
    ~IReflectedClass() = default;
};

/// Makes script values; each operation stores a new IArgument in its first parameter.
class IArgumentFactory : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x20, 0x07, 0xc3, 0x4a, 0x9f, 0x6d, 0xfd, 0x4d, 0xbc, 0x80, 0x6d, 0x6a, 0x02, 0x3d, 0xd0, 0xd1}};

    virtual int32_t CreateNull(IArgument** ppOut) = 0;
    virtual int32_t CreateBoolean(IArgument** ppOut, bool bValue) = 0;
    virtual int32_t CreateString(IArgument** ppOut, const char* pText, size_t uiLength) = 0;
    virtual int32_t CreateStringZ(IArgument** ppOut, const char* szText) = 0;
    virtual int32_t CreateObject(IArgument** ppOut, IBaseObject* pObject) = 0;
    virtual int32_t CreateVector2D(IArgument** ppOut, const tVector2D& vec) = 0;
    virtual int32_t CreateVector3D(IArgument** ppOut, const tVector3D& vec) = 0;
    virtual int32_t CreateVector4D(IArgument** ppOut, const tVector4D& vec) = 0;
    virtual int32_t CreateMatrix4x4(IArgument** ppOut, const tMatrix4x4& mat) = 0;
    virtual int32_t CreateInt32(IArgument** ppOut, int32_t iValue) = 0;
    virtual int32_t CreateUInt32(IArgument** ppOut, uint32_t uiValue) = 0;
    virtual int32_t CreateInt64(IArgument** ppOut, int64_t iValue) = 0;
    virtual int32_t CreateUInt64(IArgument** ppOut, uint64_t uiValue) = 0;
    virtual int32_t CreateSingle(IArgument** ppOut, float fValue) = 0;
    virtual int32_t CreateDouble(IArgument** ppOut, double dValue) = 0;
    virtual int32_t CreateArray(IArgument** ppOut) = 0;
    virtual int32_t CreateDictionary(IArgument** ppOut) = 0;
    virtual int32_t CreateUndefined(IArgument** ppOut) = 0;
    /// A script-callable function value that runs the module function.
    virtual int32_t CreateFunction(IArgument** ppOut, IScripting* pScripting, tModuleFunction pfnFunction,
                                   void* pUserData) = 0;

protected:
    ~IArgumentFactory() = default;
};

/// A script value. Arrays also answer IArray, dictionaries IDictionary, functions IFunction.
class IArgument : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0xdb, 0x3b, 0x90, 0xf3, 0x5e, 0x42, 0x9d, 0x4b, 0xac, 0x1b, 0x6b, 0x10, 0xc5, 0x02, 0xbf, 0x63}};

    virtual int32_t Clone(IArgument** ppOut) = 0;
    /// The type tag (eValueType).
    virtual int32_t GetType() = 0;
    /// The script-facing type name; owned by the server.
    virtual const char* GetTypeName() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsBoolean() = 0;
    virtual bool IsString() = 0;
    virtual bool IsObject() = 0;
    virtual bool IsVector2D() = 0;
    virtual bool IsVector3D() = 0;
    virtual bool IsVector4D() = 0;
    virtual bool IsMatrix4x4() = 0;
    virtual bool IsNumber() = 0;
    virtual bool IsArray() = 0;
    virtual bool IsDictionary() = 0;
    virtual bool IsFunction() = 0;
    virtual int32_t ToBoolean(bool* pbOut) = 0;
    /// The text stays owned by the value.
    virtual int32_t ToString(const char** ppszOut, size_t* puiLength) = 0;
    /// The object, when it is one of the class (any object for a null class).
    virtual int32_t ToObject(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
    virtual int32_t ToVector2D(tVector2D* pOut) = 0;
    virtual int32_t ToVector3D(tVector3D* pOut) = 0;
    virtual int32_t ToVector4D(tVector4D* pOut) = 0;
    virtual int32_t ToMatrix4x4(tMatrix4x4* pOut) = 0;
    virtual int32_t ToInt32(int32_t* piOut) = 0;
    virtual int32_t ToUInt32(uint32_t* puiOut) = 0;
    virtual int32_t ToInt64(int64_t* piOut) = 0;
    virtual int32_t ToUInt64(uint64_t* puiOut) = 0;
    virtual int32_t ToSingle(float* pfOut) = 0;
    virtual int32_t ToDouble(double* pdOut) = 0;
    virtual int32_t ToFunction(IFunction** ppOut) = 0;
    virtual int32_t ToStream(IStream** ppOut) = 0;

protected:
    ~IArgument() = default;
};

class IArray : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x65, 0xef, 0x2b, 0xb8, 0x8a, 0x9b, 0x1e, 0x40, 0x93, 0xdf, 0xae, 0xf0, 0x5d, 0xa6, 0x5e, 0x8a}};

    /// The number of values (not a result code).
    virtual int32_t GetCount() = 0;
    virtual int32_t GetAt(int32_t iIndex, IArgument** ppOut) = 0;
    virtual int32_t Clear() = 0;
    /// Empties the array and reserves room for the count.
    virtual int32_t Resize(int32_t iCount) = 0;
    /// Appends a copy of the value.
    virtual int32_t Insert(IArgument* pValue) = 0;
    /// Moves every value of this array into the other one.
    virtual int32_t Move(IArray* pOther) = 0;

protected:
    ~IArray() = default;
};

class IDictionary : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x97, 0x82, 0x21, 0xd2, 0x6a, 0x37, 0xd5, 0x46, 0x93, 0x84, 0xfc, 0x43, 0xbf, 0x3b, 0x66, 0x34}};

    virtual int32_t Clear() = 0;
    /// Empties the dictionary and sizes it for the count.
    virtual int32_t Resize(int32_t iCount) = 0;
    virtual int32_t Remove(const char* szKey) = 0;
    virtual int32_t Get(const char* szKey, IArgument** ppOut) = 0;
    /// Stores a copy of the value under the key.
    virtual int32_t Set(const char* szKey, IArgument* pValue) = 0;

protected:
    ~IDictionary() = default;
};

/// A callable script function; also answers IBaseObject.
class IFunction : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x29, 0xb0, 0xca, 0x4b, 0x06, 0x1f, 0x41, 0x4d, 0x96, 0x25, 0x21, 0xd2, 0x77, 0x50, 0xb5, 0x01}};

    /// Calls the function (either array may be null); its results are moved into pResults.
    virtual int32_t Call(IArray* pArguments, IArray* pResults) = 0;

protected:
    ~IFunction() = default;
};

/// A stream passed between module and server; no operations of its own.
class IStream : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x66, 0x6f, 0xd2, 0x36, 0x21, 0x3e, 0x51, 0x42, 0x85, 0x8b, 0x91, 0xd0, 0x1d, 0xcb, 0x9c, 0xae}};

protected:
    ~IStream() = default;
};

/// A script-visible object of the server.
class IBaseObject : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x37, 0x85, 0x07, 0x8d, 0x8f, 0xe5, 0x73, 0x43, 0x84, 0x87, 0x5d, 0x2d, 0x09, 0xe6, 0x74, 0x15}};

    /// The module's own pointer, kept with the object for its whole life.
    virtual int32_t SetPrivate(void* pPrivate) = 0;
    virtual void* GetPrivate() = 0;
    /// RESULT_OK when the object's class is the class or derives from it.
    virtual int32_t IsA(IReflectedClass* pClass) = 0;
    /// One callback per object (RESULT_ALREADY_SET for a second); it runs when the object is destroyed.
    virtual int32_t AddDestructor(tModuleDestructor pfnDestructor, void* pUserData) = 0;
    virtual int32_t AssignClass(IReflectedClass* pClass) = 0;
    virtual int32_t GetReflectedClass(IReflectedClass** ppOut) = 0;

protected:
    ~IBaseObject() = default;
};

/// The arguments and results of one call of a module function. Indexes count from 0.
class INativeState : public IUnknown
{
public:
    static constexpr tUUID IID = {
        {0x63, 0xc8, 0xb5, 0x71, 0x85, 0x89, 0x8c, 0x4a, 0xbc, 0x68, 0xf5, 0x26, 0x4a, 0xee, 0x78, 0xf9}};

    /// Raises a script error with the formatted text (at most 4,095 bytes); return false from the function after it.
    virtual int32_t SetError(const char* szFormat, ...) = 0;
    virtual int32_t GetArgument(int32_t iIndex, IArgument** ppOut) = 0;
    // The checks raise "Expected <type> for argument <n>" and return RESULT_REFUSED on a wrong or missing value.
    virtual int32_t CheckBoolean(int32_t iIndex, bool* pbOut) = 0;
    virtual int32_t CheckInt32(int32_t iIndex, int32_t* piOut) = 0;
    virtual int32_t CheckUInt32(int32_t iIndex, uint32_t* puiOut) = 0;
    virtual int32_t CheckInt64(int32_t iIndex, int64_t* piOut) = 0;
    virtual int32_t CheckUInt64(int32_t iIndex, uint64_t* puiOut) = 0;
    virtual int32_t CheckSingle(int32_t iIndex, float* pfOut) = 0;
    virtual int32_t CheckDouble(int32_t iIndex, double* pdOut) = 0;
    /// The text (owned by the argument), or null after raising the error.
    virtual const char* CheckString(int32_t iIndex, size_t* puiLength) = 0;
    virtual int32_t CheckVector2D(int32_t iIndex, tVector2D* pOut) = 0;
    virtual int32_t CheckVector3D(int32_t iIndex, tVector3D* pOut) = 0;
    virtual int32_t CheckVector4D(int32_t iIndex, tVector4D* pOut) = 0;
    virtual int32_t CheckMatrix4x4(int32_t iIndex, tMatrix4x4* pOut) = 0;
    /// An object of the class; with bAllowNull, null and undefined give a null object.
    virtual int32_t CheckClass(IReflectedClass* pClass, int32_t iIndex, bool bAllowNull, IBaseObject** ppOut) = 0;
    virtual int32_t CheckObject(int32_t iIndex, IBaseObject** ppOut) = 0;
    virtual int32_t CheckFunction(int32_t iIndex, IFunction** ppOut) = 0;
    virtual int32_t CheckStream(int32_t iIndex, IStream** ppOut) = 0;
    /// The object a method was called on, checked against the class (raises the error when it does not match).
    virtual int32_t CheckThis(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
    /// As CheckThis, but RESULT_NOT_FOUND without raising an error when there is no object.
    virtual int32_t GetThis(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
    // A call returns at most one value: a second Return gives RESULT_NO_VALUE.
    virtual int32_t Return(IArgument* pValue) = 0;
    virtual int32_t ReturnNull() = 0;
    virtual int32_t ReturnUndefined() = 0;
    virtual int32_t ReturnBoolean(bool bValue) = 0;
    virtual int32_t ReturnString(const char* pText, size_t uiLength) = 0;
    virtual int32_t ReturnStringZ(const char* szText) = 0;
    virtual int32_t ReturnInt32(int32_t iValue) = 0;
    virtual int32_t ReturnUInt32(uint32_t uiValue) = 0;
    virtual int32_t ReturnInt64(int64_t iValue) = 0;
    virtual int32_t ReturnUInt64(uint64_t uiValue) = 0;
    virtual int32_t ReturnSingle(float fValue) = 0;
    virtual int32_t ReturnDouble(double dValue) = 0;
    virtual int32_t ReturnVector2D(const tVector2D& vec) = 0;
    virtual int32_t ReturnVector3D(const tVector3D& vec) = 0;
    virtual int32_t ReturnVector4D(const tVector4D& vec) = 0;
    virtual int32_t ReturnMatrix4x4(const tMatrix4x4& mat) = 0;
    virtual int32_t ReturnObject(IBaseObject* pObject) = 0;
    virtual int32_t ReturnStream(IStream* pStream) = 0;

protected:
    ~INativeState() = default;
};

} // namespace Interfaces
} // namespace Lumen3D

/// Marks a module's entry points for export.
#define LUMEN3D_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The entry points a module defines. RegisterModule is required; it receives the
// namespace named by MODULE_NAME (or null when the module defines no name, in which
// case it calls SetInternalName) and returns a value the server hands back to
// UnregisterModule at shutdown. Calling IModuleInterface::SetError during
// RegisterModule fails the registration. MODULE_NAME is optional: define it with
// LUMEN3D_MODULE_NAME("name") at file scope.
#define LUMEN3D_MODULE_NAME(szName)                                                                                    \
    extern "C"                                                                                                         \
    {                                                                                                                  \
        __attribute__((visibility("default"))) const char* MODULE_NAME = szName;                                       \
    }
LUMEN3D_MODULE_EXPORT void* RegisterModule(Lumen3D::Interfaces::IReflectedNamespace* pNamespace,
                                           Lumen3D::Interfaces::IModuleInterface* pModule);
LUMEN3D_MODULE_EXPORT void UnregisterModule(void* pRegistration);
