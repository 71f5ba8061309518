// CArgumentImpl: a script value as a module sees it. One adapter answers
// IArgument for every value, and IArray or IDictionary as well when the value
// is an array or a map; it holds a reference to the value.
#pragma once

#include "AdapterSupport.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/Argument.h"

namespace Lumen3D
{
class CArgumentArray;
class CArgumentMap;
} // namespace Lumen3D

namespace Lumen3D::Interfaces
{

class CArgumentImpl final : public IArgument, public IArray, public IDictionary
{
    LUMEN_ADAPTER_REFCOUNT

public:
    /// Takes a new reference to the value.
    explicit CArgumentImpl(CArgument* pValue) : m_pValue(pValue) {}
    /// Takes over the caller's reference to a value just made.
    static CArgumentImpl* Adopt(CArgument* pValue);
    /// The engine value behind a module's interface pointer, or null when it is none of ours.
    static CArgument* ValueOf(IArgument* pArgument);
    static CArgumentArray* ArrayOf(IArray* pArray);

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;

    // IArgument
    int32_t Clone(IArgument** ppOut) override;
    int32_t GetType() override;
    const char* GetTypeName() override;
    bool IsNull() override;
    bool IsBoolean() override;
    bool IsString() override;
    bool IsObject() override;
    bool IsVector2D() override;
    bool IsVector3D() override;
    bool IsVector4D() override;
    bool IsMatrix4x4() override;
    bool IsNumber() override;
    bool IsArray() override;
    bool IsDictionary() override;
    bool IsFunction() override;
    int32_t ToBoolean(bool* pbOut) override;
    int32_t ToString(const char** ppszOut, size_t* puiLength) override;
    int32_t ToObject(IBaseObject** ppOut, IReflectedClass* pClass) override;
    int32_t ToVector2D(tVector2D* pOut) override;
    int32_t ToVector3D(tVector3D* pOut) override;
    int32_t ToVector4D(tVector4D* pOut) override;
    int32_t ToMatrix4x4(tMatrix4x4* pOut) override;
    int32_t ToInt32(int32_t* piOut) override;
    int32_t ToUInt32(uint32_t* puiOut) override;
    int32_t ToInt64(int64_t* piOut) override;
    int32_t ToUInt64(uint64_t* puiOut) override;
    int32_t ToSingle(float* pfOut) override;
    int32_t ToDouble(double* pdOut) override;
    int32_t ToFunction(IFunction** ppOut) override;
    int32_t ToStream(IStream** ppOut) override;

    // IArray and IDictionary (Clear and Resize serve both: the value is one or the other)
    int32_t GetCount() override;
    int32_t GetAt(int32_t iIndex, IArgument** ppOut) override;
    int32_t Clear() override;
    int32_t Resize(int32_t iCount) override;
    int32_t Insert(IArgument* pValue) override;
    int32_t Move(IArray* pOther) override;
    int32_t Remove(const char* szKey) override;
    int32_t Get(const char* szKey, IArgument** ppOut) override;
    int32_t Set(const char* szKey, IArgument* pValue) override;

private:
    virtual ~CArgumentImpl() = default;

    template <typename T> int32_t ToNumber(T* pOut);
    CArgumentArray* AsArray() const;
    CArgumentMap* AsMap() const;

    Strong<CArgument> m_pValue;
};

} // namespace Lumen3D::Interfaces
