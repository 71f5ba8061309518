// Script values across the module boundary: type tests, conversions, and the
// array and map operations. What a module stores into a container is copied,
// so a container never holds a value the module still changes, nor itself.
#include "ArgumentImpl.h"

#include "BaseObjectImpl.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/ScriptStream.h"
#include "FunctionImpl.h"
#include "ReflectedClassImpl.h"

#include <cstring>

namespace Lumen3D::Interfaces
{

// The constructor takes a reference of its own, and the Release then drops the caller's, so only
// the adapter's reference is left; pValue must not be null, since it is dereferenced.
CArgumentImpl* CArgumentImpl::Adopt(CArgument* pValue)
{
    auto* pAdapter = new CArgumentImpl(pValue);
    pValue->Release();
    return pAdapter;
}

CArgument* CArgumentImpl::ValueOf(IArgument* pArgument)
{
    // dynamic_cast yields null for a null pointer and for any IArgument implemented outside this
    // class, so foreign pointers are rejected rather than misread.
    auto* pAdapter = dynamic_cast<CArgumentImpl*>(pArgument);
    return pAdapter ? pAdapter->m_pValue.Get() : nullptr;
}

CArgumentArray* CArgumentImpl::ArrayOf(IArray* pArray)
{
    auto* pAdapter = dynamic_cast<CArgumentImpl*>(pArray);
    // Null both for foreign pointers and for adapters whose value is not an array.
    return pAdapter ? pAdapter->AsArray() : nullptr;
}

CArgumentArray* CArgumentImpl::AsArray() const
{
    // The type tag is checked before the static_cast, which is only valid for array values.
    return m_pValue->GetType() == ARGUMENT_ARRAY ? static_cast<CArgumentArray*>(m_pValue.Get()) : nullptr;
}

CArgumentMap* CArgumentImpl::AsMap() const
{
    return m_pValue->GetType() == ARGUMENT_MAP ? static_cast<CArgumentMap*>(m_pValue.Get()) : nullptr;
}

int32_t CArgumentImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == IArgument::IID)
        return HandOut(ppOut, static_cast<IArgument*>(this));
    // IArray and IDictionary are answered only when the value really is that kind, so a caller can
    // probe the kind through GetInterface.
    if (Id == IArray::IID && AsArray())
        return HandOut(ppOut, static_cast<IArray*>(this));
    if (Id == IDictionary::IID && AsMap())
        return HandOut(ppOut, static_cast<IDictionary*>(this));
    // Answered by a fresh function adapter rather than by this object, so the returned pointer
    // differs from this, and the call fails when the value is not a function.
    if (Id == IFunction::IID)
        return ToFunction(reinterpret_cast<IFunction**>(ppOut));
    return RESULT_NOT_FOUND;
}

int32_t CArgumentImpl::Clone(IArgument** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // The copy comes with one reference, which Adopt hands to the new adapter and HandOver passes
    // to the caller.
    CArgument* pCopy = m_pValue->Clone();
    if (pCopy == nullptr)
        return RESULT_NO_VALUE;
    return HandOver<IArgument>(ppOut, Adopt(pCopy));
}

int32_t CArgumentImpl::GetType()
{
    return m_pValue->GetType();
}

const char* CArgumentImpl::GetTypeName()
{
    return GetArgumentTypeName(m_pValue->GetType());
}

bool CArgumentImpl::IsNull()
{
    return m_pValue->IsNull();
}

bool CArgumentImpl::IsBoolean()
{
    return m_pValue->GetType() == ARGUMENT_BOOLEAN;
}

bool CArgumentImpl::IsString()
{
    return m_pValue->GetType() == ARGUMENT_STRING;
}

bool CArgumentImpl::IsObject()
{
    return m_pValue->IsObject();
}

bool CArgumentImpl::IsVector2D()
{
    return m_pValue->GetType() == ARGUMENT_VECTOR2D;
}

bool CArgumentImpl::IsVector3D()
{
    return m_pValue->GetType() == ARGUMENT_VECTOR3D;
}

bool CArgumentImpl::IsVector4D()
{
    return m_pValue->GetType() == ARGUMENT_VECTOR4D;
}

bool CArgumentImpl::IsMatrix4x4()
{
    return m_pValue->GetType() == ARGUMENT_MATRIX4X4;
}

bool CArgumentImpl::IsNumber()
{
    return m_pValue->IsNumber();
}

bool CArgumentImpl::IsArray()
{
    return AsArray() != nullptr;
}

bool CArgumentImpl::IsDictionary()
{
    return AsMap() != nullptr;
}

bool CArgumentImpl::IsFunction()
{
    return m_pValue->GetType() == ARGUMENT_FUNCTION;
}

int32_t CArgumentImpl::ToBoolean(bool* pbOut)
{
    if (pbOut == nullptr)
        return RESULT_NULL_POINTER;
    // No coercion: only a boolean value answers, while a number or a string gives
    // RESULT_NOT_FOUND.
    if (m_pValue->GetType() != ARGUMENT_BOOLEAN)
        return RESULT_NOT_FOUND;
    *pbOut = static_cast<CArgumentBoolean*>(m_pValue.Get())->m_bValue;
    return RESULT_OK;
}

// Both strings and byte values answer; the out pointer is what GetData returns, with no copy made
// here, and puiLength may be null when the length is not wanted.
int32_t CArgumentImpl::ToString(const char** ppszOut, size_t* puiLength)
{
    if (ppszOut == nullptr)
        return RESULT_NULL_POINTER;
    const uint8_t ucType = m_pValue->GetType();
    if (ucType == ARGUMENT_STRING)
    {
        auto* pString = static_cast<CArgumentString*>(m_pValue.Get());
        *ppszOut = pString->GetData();
        if (puiLength)
            *puiLength = pString->GetLength();
        return RESULT_OK;
    }
    if (ucType == ARGUMENT_BYTES)
    {
        auto* pBytes = static_cast<CArgumentBytes*>(m_pValue.Get());
        *ppszOut = pBytes->GetData();
        if (puiLength)
            *puiLength = pBytes->GetLength();
        return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

int32_t CArgumentImpl::ToObject(IBaseObject** ppOut, IReflectedClass* pClass)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (!m_pValue->IsObject())
        return RESULT_NOT_FOUND;
    CBaseObject* pObject = nullptr;
    // With a class, the value's ToObject is asked for that class, and a class pointer that cannot
    // be mapped gives RESULT_NOT_FOUND; without a class, any object is returned.
    if (pClass)
    {
        ReflectedClass* pEngineClass = CReflectedClassImpl::ClassOf(pClass);
        pObject = pEngineClass ? m_pValue->ToObject(pEngineClass) : nullptr;
    }
    else
        pObject = static_cast<CArgumentObject*>(m_pValue.Get())->GetObject();
    if (pObject == nullptr)
        return RESULT_NOT_FOUND;
    // The adapter from For arrives with its first reference, which HandOver passes to the caller
    // without adding one.
    return HandOver<IBaseObject>(ppOut, CBaseObjectImpl::For(pObject));
}

int32_t CArgumentImpl::ToVector2D(tVector2D* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    if (m_pValue->GetType() != ARGUMENT_VECTOR2D)
        return RESULT_NOT_FOUND;
    const CVector2D& vec = static_cast<CArgumentVector2D*>(m_pValue.Get())->m_Value;
    *pOut = {vec.x, vec.y};
    return RESULT_OK;
}

int32_t CArgumentImpl::ToVector3D(tVector3D* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    if (m_pValue->GetType() != ARGUMENT_VECTOR3D)
        return RESULT_NOT_FOUND;
    const CVector3D& vec = static_cast<CArgumentVector3D*>(m_pValue.Get())->m_Value;
    *pOut = {vec.x, vec.y, vec.z};
    return RESULT_OK;
}

int32_t CArgumentImpl::ToVector4D(tVector4D* pOut)
{
    // The engine has no four-component value (its tag is reserved).
    return pOut == nullptr ? RESULT_NULL_POINTER : RESULT_NOT_FOUND;
}

int32_t CArgumentImpl::ToMatrix4x4(tMatrix4x4* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    if (m_pValue->GetType() != ARGUMENT_MATRIX4X4)
        return RESULT_NOT_FOUND;
    std::memcpy(pOut->m, static_cast<CArgumentMatrix4x4*>(m_pValue.Get())->m_Value.m, sizeof(pOut->m));
    return RESULT_OK;
}

template <typename T> int32_t CArgumentImpl::ToNumber(T* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    // Any numeric tag qualifies, so a double can be read through ToInt32; how it is narrowed is
    // left to CArgument::ToNumber.
    if (!m_pValue->IsNumber())
        return RESULT_NOT_FOUND;
    m_pValue->ToNumber(*pOut);
    return RESULT_OK;
}

int32_t CArgumentImpl::ToInt32(int32_t* piOut)
{
    return ToNumber(piOut);
}

int32_t CArgumentImpl::ToUInt32(uint32_t* puiOut)
{
    return ToNumber(puiOut);
}

int32_t CArgumentImpl::ToInt64(int64_t* piOut)
{
    return ToNumber(piOut);
}

int32_t CArgumentImpl::ToUInt64(uint64_t* puiOut)
{
    return ToNumber(puiOut);
}

int32_t CArgumentImpl::ToSingle(float* pfOut)
{
    return ToNumber(pfOut);
}

int32_t CArgumentImpl::ToDouble(double* pdOut)
{
    return ToNumber(pdOut);
}

int32_t CArgumentImpl::ToFunction(IFunction** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    CFunction* pFunction = m_pValue->GetType() == ARGUMENT_FUNCTION
                               ? static_cast<CArgumentFunction*>(m_pValue.Get())->GetFunction()
                               : nullptr;
    if (pFunction == nullptr)
        return RESULT_NOT_FOUND;
    // Each call makes a new adapter, so two calls give two distinct IFunction pointers for the
    // same function.
    return HandOver<IFunction>(ppOut, new CFunctionImpl(pFunction));
}

int32_t CArgumentImpl::ToStream(IStream** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    CBaseObject* pObject = m_pValue->IsObject() ? static_cast<CArgumentObject*>(m_pValue.Get())->GetObject() : nullptr;
    // Only objects that are script streams pass, and the object's adapter from For is then handed
    // out as the IStream.
    if (dynamic_cast<CScriptStream*>(pObject) == nullptr)
        return RESULT_NOT_FOUND;
    return HandOver<IStream>(ppOut, CBaseObjectImpl::For(pObject));
}

int32_t CArgumentImpl::GetCount()
{
    if (CArgumentArray* pArray = AsArray())
        return static_cast<int32_t>(pArray->GetCount());
    if (CArgumentMap* pMap = AsMap())
        return static_cast<int32_t>(pMap->GetCount());
    // Values that are neither an array nor a map count as empty.
    return 0;
}

int32_t CArgumentImpl::GetAt(int32_t iIndex, IArgument** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    CArgumentArray* pArray = AsArray();
    // A negative index is refused before the cast to size_t, where -1 would turn into the largest
    // size; a null from Get is reported as out of range too.
    CArgument* pElement = pArray && iIndex >= 0 ? pArray->Get(static_cast<size_t>(iIndex)) : nullptr;
    if (pElement == nullptr)
        return RESULT_OUT_OF_RANGE;
    // The adapter takes a new reference to the element itself, not a copy, so changes made through
    // it show in the array.
    return HandOver<IArgument>(ppOut, new CArgumentImpl(pElement));
}

int32_t CArgumentImpl::Clear()
{
    // Succeeds on any value; values that are neither an array nor a map are left alone.
    if (CArgumentArray* pArray = AsArray())
        pArray->Clear();
    else if (CArgumentMap* pMap = AsMap())
        pMap->Clear();
    return RESULT_OK;
}

int32_t CArgumentImpl::Resize(int32_t iCount)
{
    if (iCount < 0)
        return RESULT_OUT_OF_RANGE;
    if (CArgumentArray* pArray = AsArray())
    {
        // The array is emptied and only capacity is reserved, so after Resize(5) GetCount returns
        // 0 and the next Insert lands at index 0; a map is only cleared.
        pArray->Clear();
        pArray->Reserve(static_cast<size_t>(iCount));
    }
    else if (CArgumentMap* pMap = AsMap())
        pMap->Clear();
    return RESULT_OK;
}

int32_t CArgumentImpl::Insert(IArgument* pValue)
{
    CArgument* pEngineValue = ValueOf(pValue);
    // Checked before the array test, so a null or foreign value reports RESULT_NULL_POINTER even
    // when this value is not an array.
    if (pEngineValue == nullptr)
        return RESULT_NULL_POINTER;
    CArgumentArray* pArray = AsArray();
    if (pArray == nullptr)
        return RESULT_NOT_FOUND;
    pArray->Add(pEngineValue);
    return RESULT_OK;
}

int32_t CArgumentImpl::Move(IArray* pOther)
{
    CArgumentArray* pDestination = ArrayOf(pOther);
    if (pDestination == nullptr)
        return RESULT_NULL_POINTER;
    CArgumentArray* pArray = AsArray();
    if (pArray == nullptr)
        return RESULT_NOT_FOUND;
    // Moving an array onto itself is skipped, as both sides would be the same array.
    if (pDestination != pArray)
        pArray->Move(*pDestination);
    return RESULT_OK;
}

int32_t CArgumentImpl::Remove(const char* szKey)
{
    if (szKey == nullptr)
        return RESULT_NULL_POINTER;
    CArgumentMap* pMap = AsMap();
    // RESULT_NOT_FOUND covers both a value that is not a map and a key the map does not hold.
    return pMap && pMap->Remove(szKey) ? RESULT_OK : RESULT_NOT_FOUND;
}

int32_t CArgumentImpl::Get(const char* szKey, IArgument** ppOut)
{
    if (szKey == nullptr || ppOut == nullptr)
        return RESULT_NULL_POINTER;
    CArgumentMap* pMap = AsMap();
    CArgument* pValue = pMap ? pMap->Get(szKey) : nullptr;
    if (pValue == nullptr)
        return RESULT_NOT_FOUND;
    // As in GetAt, the adapter shares the stored value rather than copying it.
    return HandOver<IArgument>(ppOut, new CArgumentImpl(pValue));
}

int32_t CArgumentImpl::Set(const char* szKey, IArgument* pValue)
{
    CArgument* pEngineValue = ValueOf(pValue);
    if (szKey == nullptr || pEngineValue == nullptr)
        return RESULT_NULL_POINTER;
    CArgumentMap* pMap = AsMap();
    if (pMap == nullptr)
        return RESULT_NOT_FOUND;
    // A clone goes into the map, so later changes to pValue do not reach the stored entry.
    CArgument* pCopy = pEngineValue->Clone();
    if (pCopy == nullptr)
        return RESULT_NO_VALUE;
    pMap->Set(szKey, pCopy);
    return RESULT_OK;
}

} // namespace Lumen3D::Interfaces
