// A module function's call: its argument checks give the same messages as the
// engine's natives, and it returns at most one value.
#include "NativeStateImpl.h"

#include "ArgumentImpl.h"
#include "BaseObjectImpl.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "FunctionImpl.h"
#include "ReflectedClassImpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Lumen3D::Interfaces
{

namespace
{

/// The message buffer of a module's error, as large as the engine's own.
constexpr size_t MODULE_ERROR_SIZE = 4096;

int32_t Checked(bool bResult)
{
    // Maps the engine check's bool onto the module result codes. A false result becomes
    // RESULT_REFUSED.
    return bResult ? RESULT_OK : RESULT_REFUSED;
}

} // namespace

int32_t CNativeStateImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (Id == INativeState::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

int32_t CNativeStateImpl::SetError(const char* szFormat, ...)
{
    if (szFormat == nullptr)
        return RESULT_NULL_POINTER;
    // Messages longer than the buffer are cut to 4095 characters, and vsnprintf always terminates
    // the text.
    char szMessage[MODULE_ERROR_SIZE];
    va_list Arguments;
    va_start(Arguments, szFormat);
    vsnprintf(szMessage, sizeof(szMessage), szFormat, Arguments);
    va_end(Arguments);
    // The formatted text is passed as data, so percent signs produced by the module's arguments
    // are not expanded a second time.
    m_pState->Error("%s", szMessage);
    return RESULT_OK;
}

int32_t CNativeStateImpl::GetArgument(int32_t iIndex, IArgument** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // The engine returns null for an index the call does not have, for example index 2 in a call
    // with two arguments.
    const CArgument* pArgument = m_pState->GetArgument(iIndex);
    if (pArgument == nullptr)
        return RESULT_OUT_OF_RANGE;
    // The arguments are this call's own values; the adapter only keeps one alive.
    return HandOver<IArgument>(ppOut, new CArgumentImpl(const_cast<CArgument*>(pArgument)));
}

int32_t CNativeStateImpl::CheckBoolean(int32_t iIndex, bool* pbOut)
{
    if (pbOut == nullptr)
        return RESULT_NULL_POINTER;
    return Checked(m_pState->CheckBoolean(iIndex, *pbOut));
}

// One body serves all six numeric checks. T picks the engine's CheckNumber overload for the
// module's type.
template <typename T> int32_t CNativeStateImpl::CheckNumber(int32_t iIndex, T* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    return Checked(m_pState->CheckNumber(iIndex, *pOut));
}

int32_t CNativeStateImpl::CheckInt32(int32_t iIndex, int32_t* piOut)
{
    return CheckNumber(iIndex, piOut);
}

int32_t CNativeStateImpl::CheckUInt32(int32_t iIndex, uint32_t* puiOut)
{
    return CheckNumber(iIndex, puiOut);
}

int32_t CNativeStateImpl::CheckInt64(int32_t iIndex, int64_t* piOut)
{
    return CheckNumber(iIndex, piOut);
}

int32_t CNativeStateImpl::CheckUInt64(int32_t iIndex, uint64_t* puiOut)
{
    return CheckNumber(iIndex, puiOut);
}

int32_t CNativeStateImpl::CheckSingle(int32_t iIndex, float* pfOut)
{
    return CheckNumber(iIndex, pfOut);
}

int32_t CNativeStateImpl::CheckDouble(int32_t iIndex, double* pdOut)
{
    return CheckNumber(iIndex, pdOut);
}

const char* CNativeStateImpl::CheckString(int32_t iIndex, size_t* puiLength)
{
    const char* szText = nullptr;
    // Null stands both for a failed check and for no string. When a length is asked for, it comes
    // from the engine check.
    return m_pState->CheckString(iIndex, szText, puiLength) ? szText : nullptr;
}

int32_t CNativeStateImpl::CheckVector2D(int32_t iIndex, tVector2D* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    CVector2D vec;
    // The result passes through an engine vector, so pOut is left untouched when the check fails.
    if (!m_pState->CheckVector2D(iIndex, vec))
        return RESULT_REFUSED;
    *pOut = {vec.x, vec.y};
    return RESULT_OK;
}

int32_t CNativeStateImpl::CheckVector3D(int32_t iIndex, tVector3D* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    CVector3D vec;
    if (!m_pState->CheckVector3D(iIndex, vec))
        return RESULT_REFUSED;
    *pOut = {vec.x, vec.y, vec.z};
    return RESULT_OK;
}

int32_t CNativeStateImpl::CheckVector4D(int32_t iIndex, tVector4D* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    // No script value has four components, so no argument can be one.
    m_pState->Error("Expected %s for argument %d", "Vector4D", iIndex + 1);
    return RESULT_REFUSED;
}

int32_t CNativeStateImpl::CheckMatrix4x4(int32_t iIndex, tMatrix4x4* pOut)
{
    if (pOut == nullptr)
        return RESULT_NULL_POINTER;
    CMatrix4x4 Matrix;
    if (!m_pState->CheckMatrix4x4(iIndex, Matrix))
        return RESULT_REFUSED;
    // This copies as many bytes as the module's m array holds.
    std::memcpy(pOut->m, Matrix.m, sizeof(pOut->m));
    return RESULT_OK;
}

int32_t CNativeStateImpl::CheckClass(IReflectedClass* pClass, int32_t iIndex, bool bAllowNull, IBaseObject** ppOut)
{
    ReflectedClass* pEngineClass = CReflectedClassImpl::ClassOf(pClass);
    if (pEngineClass == nullptr || ppOut == nullptr)
        return RESULT_NULL_POINTER;
    CBaseObject* pObject = nullptr;
    // With bAllowNull, a null argument passes and pObject stays null. For(nullptr) then writes
    // null, and the call returns RESULT_OK.
    if (!m_pState->CheckClass(pEngineClass, iIndex, bAllowNull, &pObject))
        return RESULT_REFUSED;
    *ppOut = CBaseObjectImpl::For(pObject);
    return RESULT_OK;
}

int32_t CNativeStateImpl::CheckObject(int32_t iIndex, IBaseObject** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    CBaseObject* pObject = m_pState->CheckReferenceable(iIndex);
    if (pObject == nullptr)
        return RESULT_REFUSED;
    *ppOut = CBaseObjectImpl::For(pObject);
    return RESULT_OK;
}

int32_t CNativeStateImpl::CheckFunction(int32_t iIndex, IFunction** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    CFunction* pFunction = m_pState->CheckFunction(iIndex);
    if (pFunction == nullptr)
        return RESULT_REFUSED;
    *ppOut = new CFunctionImpl(pFunction);
    return RESULT_OK;
}

int32_t CNativeStateImpl::CheckStream(int32_t iIndex, IStream** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    if (m_pState->CheckStream(iIndex) == nullptr)
        return RESULT_REFUSED;
    // The check has made sure the argument is an open script stream object.
    auto* pArgument = static_cast<const CArgumentObject*>(m_pState->GetArgument(iIndex));
    *ppOut = CBaseObjectImpl::For(pArgument->GetObject());
    return RESULT_OK;
}

int32_t CNativeStateImpl::CheckThis(IBaseObject** ppOut, IReflectedClass* pClass)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // Without a class, any object may be this. A class pointer that is not one of ours is reported
    // as a null pointer rather than ignored.
    ReflectedClass* pEngineClass = pClass ? CReflectedClassImpl::ClassOf(pClass) : nullptr;
    if (pClass && pEngineClass == nullptr)
        return RESULT_NULL_POINTER;
    CBaseObject* pThis = nullptr;
    if (!m_pState->GetThis(pEngineClass, &pThis))
        return RESULT_REFUSED;
    *ppOut = CBaseObjectImpl::For(pThis);
    return RESULT_OK;
}

int32_t CNativeStateImpl::GetThis(IBaseObject** ppOut, IReflectedClass* pClass)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // Unlike CheckThis, a call without an object answers RESULT_NOT_FOUND here and never reaches
    // the engine's GetThis.
    if (m_pState->m_pThis.Get() == nullptr)
        return RESULT_NOT_FOUND;
    return CheckThis(ppOut, pClass);
}

bool CNativeStateImpl::HasResult() const
{
    // A call returns at most one value, so any count above zero means the result slot is taken.
    return m_pState->m_RVal.GetCount() != 0;
}

int32_t CNativeStateImpl::Return(IArgument* pValue)
{
    CArgument* pEngineValue = CArgumentImpl::ValueOf(pValue);
    if (pEngineValue == nullptr)
        return RESULT_NULL_POINTER;
    // RESULT_NO_VALUE here means a value was already returned, and the first one stays.
    if (HasResult())
        return RESULT_NO_VALUE;
    m_pState->m_RVal.Add(pEngineValue);
    return RESULT_OK;
}

// Every Return below refuses a second value in the same way and leaves the first in place.
#define LUMEN_RETURN_ONE(Statement)                                                                                    \
    if (HasResult())                                                                                                   \
        return RESULT_NO_VALUE;                                                                                        \
    Statement;                                                                                                         \
    return RESULT_OK

int32_t CNativeStateImpl::ReturnNull()
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddNull());
}

int32_t CNativeStateImpl::ReturnUndefined()
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddUndefined());
}

int32_t CNativeStateImpl::ReturnBoolean(bool bValue)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddBoolean(bValue));
}

int32_t CNativeStateImpl::ReturnString(const char* pText, size_t uiLength)
{
    // A null pointer with length 0 becomes an empty string. A null pointer with any other length
    // is refused.
    if (pText == nullptr && uiLength != 0)
        return RESULT_NULL_POINTER;
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddString(pText ? pText : "", pText ? uiLength : 0));
}

int32_t CNativeStateImpl::ReturnStringZ(const char* szText)
{
    if (szText == nullptr)
        return RESULT_NULL_POINTER;
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddString(szText));
}

int32_t CNativeStateImpl::ReturnInt32(int32_t iValue)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddNumber(iValue));
}

int32_t CNativeStateImpl::ReturnUInt32(uint32_t uiValue)
{
    // The value is widened to 64 bits, so a value such as 4000000000 is not read as a negative
    // 32-bit number.
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddNumber(static_cast<int64_t>(uiValue)));
}

int32_t CNativeStateImpl::ReturnInt64(int64_t iValue)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddNumber(iValue));
}

int32_t CNativeStateImpl::ReturnUInt64(uint64_t uiValue)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddNumber(static_cast<int64_t>(uiValue)));
}

int32_t CNativeStateImpl::ReturnSingle(float fValue)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddNumber(fValue));
}

int32_t CNativeStateImpl::ReturnDouble(double dValue)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddNumber(dValue));
}

int32_t CNativeStateImpl::ReturnVector2D(const tVector2D& vec)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddVector2D(CVector2D{vec.x, vec.y}));
}

int32_t CNativeStateImpl::ReturnVector3D(const tVector3D& vec)
{
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddVector3D(CVector3D{vec.x, vec.y, vec.z}));
}

// Nothing is added here, so the call still has no result and the module may return another value.
int32_t CNativeStateImpl::ReturnVector4D(const tVector4D&)
{
    // The engine has no four-component value (its tag is reserved).
    return RESULT_NO_VALUE;
}

int32_t CNativeStateImpl::ReturnMatrix4x4(const tMatrix4x4& mat)
{
    CMatrix4x4 Matrix;
    // The matrix is copied before the one-value check. If a value was already returned, the copy
    // is simply discarded.
    std::memcpy(Matrix.m, mat.m, sizeof(Matrix.m));
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddMatrix4x4(Matrix));
}

int32_t CNativeStateImpl::ReturnObject(IBaseObject* pObject)
{
    // A null pointer, or an IBaseObject not made by CBaseObjectImpl, gives RESULT_NULL_POINTER.
    CBaseObject* pEngineObject = CBaseObjectImpl::ObjectOf(pObject);
    if (pEngineObject == nullptr)
        return RESULT_NULL_POINTER;
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddObject(pEngineObject));
}

int32_t CNativeStateImpl::ReturnStream(IStream* pStream)
{
    // Any of our object adapters passes here, whether or not it wraps a stream. Only the object
    // behind it is added.
    CBaseObject* pEngineObject = CBaseObjectImpl::ObjectOf(pStream);
    if (pEngineObject == nullptr)
        return RESULT_NULL_POINTER;
    LUMEN_RETURN_ONE(m_pState->m_RVal.AddObject(pEngineObject));
}

#undef LUMEN_RETURN_ONE

} // namespace Lumen3D::Interfaces
