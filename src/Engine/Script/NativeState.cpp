// Argument checking and conversion for native functions, and their results.
#include "Engine/Script/NativeState.h"

#include "Engine/Core/Error.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Script/ScriptStream.h"
#include "Engine/Script/Scripting.h"

#include <cstdarg>
#include <cstdio>

namespace Lumen3D
{

CNativeState::CNativeState()
{
    // Both constructors begin with no error recorded.
    ClearError();
}

CNativeState::CNativeState(CScripting* pScripting, CResource* pResource, const CArgumentArray* pArguments,
                           CBaseObject* pThis)
    : m_pScripting(pScripting), m_pResource(pResource), m_pArguments(pArguments), m_pThis(pThis)
{
    ClearError();
}

bool CNativeState::Error(const char* szFormat, ...)
{
    // Longer messages are cut to 4095 characters by vsnprintf.
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    // Passing the text through "%s" keeps a '%' inside the message from being read as a format.
    SetError("%s", szBuffer);
    m_bHasError = true;
    // It always returns false, so checks can end with return Error(...).
    return false;
}

bool CNativeState::ArgumentError(const char* szExpected, int iIndex)
{
    // Indices are 0-based inside and 1-based in the message: index 0 reports "argument 1".
    return Error("Expected %s for argument %d", szExpected, iIndex + 1);
}

bool CNativeState::CheckBoolean(int iIndex, bool& bOut)
{
    const CArgument* pArg = GetArgument(iIndex);
    // Only a boolean value passes; numbers are not converted.
    if (pArg == nullptr || pArg->GetType() != ARGUMENT_BOOLEAN)
        return ArgumentError("boolean", iIndex);
    bOut = static_cast<const CArgumentBoolean*>(pArg)->m_bValue;
    return true;
}

// Shared by the CheckNumber overloads. A missing argument or a non-number records the error and
// returns null.
const CArgument* CNativeState::GetNumber(int iIndex, const char* szExpected)
{
    const CArgument* pArg = GetArgument(iIndex);
    if (pArg == nullptr || !pArg->IsNumber())
    {
        ArgumentError(szExpected, iIndex);
        return nullptr;
    }
    return pArg;
}

bool CNativeState::CheckNumber(int iIndex, uint8_t& ucOut)
{
    const CArgument* pArg = GetNumber(iIndex, "integer");
    int64_t iValue;
    if (pArg == nullptr || !pArg->ToNumber(iValue))
        return false;
    // Read as int64 and then cut to the low 8 bits, with no range check: 300 becomes 44 and -1
    // becomes 255.
    ucOut = static_cast<uint8_t>(static_cast<uint64_t>(iValue));
    return true;
}

bool CNativeState::CheckNumber(int iIndex, int32_t& iOut)
{
    const CArgument* pArg = GetNumber(iIndex, "integer");
    // When ToNumber fails, false is returned and no message is recorded here.
    return pArg && pArg->ToNumber(iOut);
}

bool CNativeState::CheckNumber(int iIndex, uint32_t& uiOut)
{
    const CArgument* pArg = GetNumber(iIndex, "integer");
    return pArg && pArg->ToNumber(uiOut);
}

bool CNativeState::CheckNumber(int iIndex, int64_t& iOut)
{
    const CArgument* pArg = GetNumber(iIndex, "integer");
    return pArg && pArg->ToNumber(iOut);
}

bool CNativeState::CheckNumber(int iIndex, uint64_t& uiOut)
{
    const CArgument* pArg = GetNumber(iIndex, "integer");
    return pArg && pArg->ToNumber(uiOut);
}

bool CNativeState::CheckNumber(int iIndex, float& fOut)
{
    // Floating-point parameters report "number" rather than "integer".
    const CArgument* pArg = GetNumber(iIndex, "number");
    return pArg && pArg->ToNumber(fOut);
}

bool CNativeState::CheckNumber(int iIndex, double& dOut)
{
    const CArgument* pArg = GetNumber(iIndex, "number");
    return pArg && pArg->ToNumber(dOut);
}

bool CNativeState::CheckString(int iIndex, const char*& pszOut, size_t* puiLength)
{
    const CArgument* pArg = GetArgument(iIndex);
    // Only a string value passes; bytes values do not.
    if (pArg == nullptr || pArg->GetType() != ARGUMENT_STRING)
        return ArgumentError("string", iIndex);
    const CArgumentString* pString = static_cast<const CArgumentString*>(pArg);
    pszOut = pString->GetString();
    if (puiLength)
        *puiLength = pString->GetLength();
    return true;
}

namespace
{

// An array of exactly uiCount numbers, as scripts may pass a vector.
bool NumbersFromArray(const CArgument* pArg, float* pfOut, size_t uiCount)
{
    if (pArg->GetType() != ARGUMENT_ARRAY)
        return false;
    const CArgumentArray* pArray = static_cast<const CArgumentArray*>(pArg);
    if (pArray->GetCount() != uiCount)
        return false;
    // Every element is checked before any is converted, so the output stays untouched when the
    // array is rejected; for example, [1, "x"] fails with nothing written.
    for (const CArgument* pElement : *pArray)
        if (!pElement->IsNumber())
            return false;
    for (size_t i = 0; i < uiCount; ++i)
        pArray->Get(i)->ToNumber(pfOut[i]);
    return true;
}

} // namespace

bool CNativeState::CheckVector2D(int iIndex, CVector2D& vecOut)
{
    const CArgument* pArg = GetArgument(iIndex);
    // Accepts either a native vector or an array of exactly two numbers.
    if (pArg && pArg->GetType() == ARGUMENT_VECTOR2D)
    {
        vecOut = static_cast<const CArgumentVector2D*>(pArg)->m_Value;
        return true;
    }
    float f[2];
    if (pArg == nullptr || !NumbersFromArray(pArg, f, 2))
        return ArgumentError("Vector2D", iIndex);
    vecOut = {f[0], f[1]};
    return true;
}

bool CNativeState::CheckVector3D(int iIndex, CVector3D& vecOut)
{
    const CArgument* pArg = GetArgument(iIndex);
    if (pArg && pArg->GetType() == ARGUMENT_VECTOR3D)
    {
        vecOut = static_cast<const CArgumentVector3D*>(pArg)->m_Value;
        return true;
    }
    float f[3];
    if (pArg == nullptr || !NumbersFromArray(pArg, f, 3))
        return ArgumentError("Vector3D", iIndex);
    vecOut = {f[0], f[1], f[2]};
    return true;
}

bool CNativeState::CheckMatrix4x4(int iIndex, CMatrix4x4& matOut)
{
    const CArgument* pArg = GetArgument(iIndex);
    // A matrix is accepted only in its native form; arrays are not.
    if (pArg == nullptr || pArg->GetType() != ARGUMENT_MATRIX4X4)
        return ArgumentError("Matrix4x4", iIndex);
    matOut = static_cast<const CArgumentMatrix4x4*>(pArg)->m_Value;
    return true;
}

bool CNativeState::CheckClass(const ReflectedClass* pClass, int iIndex, bool bNullable, CBaseObject** ppOut)
{
    const char* szName = pClass ? pClass->GetName().c_str() : "Object";
    const CArgument* pArg = GetArgument(iIndex);
    // An argument that is absent is not null, so even a nullable parameter fails when it is
    // missing.
    if (pArg && bNullable && pArg->IsNull())
    {
        *ppOut = nullptr;
        return true;
    }
    // A reference to an element that no longer exists is no object, nullable or not.
    CBaseObject* pObject = pArg && pArg->IsObject() ? pArg->ToObject(pClass) : nullptr;
    // Anything that ToObject does not give back as an object, including a non-object argument,
    // reports the class name, or "Object" when no class was given.
    if (pObject == nullptr)
        return ArgumentError(szName, iIndex);
    *ppOut = pObject;
    return true;
}

CBaseObject* CNativeState::CheckReferenceable(int iIndex)
{
    const CArgument* pArg = GetArgument(iIndex);
    // No class check here: any object-typed argument that holds an object passes.
    CBaseObject* pObject =
        pArg && pArg->IsObject() ? static_cast<const CArgumentObject*>(pArg)->GetObject() : nullptr;
    // The error is recorded, and the caller must still test the returned pointer for null.
    if (pObject == nullptr)
        ArgumentError("Instance", iIndex);
    return pObject;
}

CFunction* CNativeState::CheckFunction(int iIndex)
{
    const CArgument* pArg = GetArgument(iIndex);
    CFunction* pFunction =
        pArg && pArg->GetType() == ARGUMENT_FUNCTION ? static_cast<const CArgumentFunction*>(pArg)->GetFunction() : nullptr;
    if (pFunction == nullptr)
        ArgumentError("Function", iIndex);
    return pFunction;
}

Stream* CNativeState::CheckStream(int iIndex)
{
    const CArgument* pArg = GetArgument(iIndex);
    CBaseObject* pObject =
        pArg && pArg->IsObject() ? static_cast<const CArgumentObject*>(pArg)->GetObject() : nullptr;
    // The class says what the object claims to be; the cast makes sure of it.
    CScriptStream* pScriptStream = dynamic_cast<CScriptStream*>(pObject);
    // Without scripting or a registered stream class, only the dynamic_cast decides.
    ReflectedClass* pStreamClass = m_pScripting ? m_pScripting->GetRoot()->GetWellKnownClass(WELLKNOWN_STREAM) : nullptr;
    if (pScriptStream && pStreamClass)
    {
        ReflectedClass* pClass = pScriptStream->GetReflectedClass();
        if (pClass == nullptr || !pClass->IsA(pStreamClass))
            pScriptStream = nullptr;
    }
    if (pScriptStream == nullptr)
    {
        ArgumentError(GetWellKnownClassName(WELLKNOWN_STREAM), iIndex);
        return nullptr;
    }
    // A stream that is found but closed records "Stream closed" instead of an argument error.
    if (!pScriptStream->IsOpen())
    {
        Error("Stream closed");
        return nullptr;
    }
    return pScriptStream->GetStream();
}

bool CNativeState::GetThis(const ReflectedClass* pClass, CBaseObject** ppOut)
{
    CBaseObject* pThis = m_pThis.Get();
    if (pThis == nullptr)
        return Error("'this' is null");
    // A null class accepts any 'this'; otherwise the object's class chain must include pClass.
    if (pClass)
    {
        ReflectedClass* pObjectClass = pThis->GetReflectedClass();
        if (pObjectClass == nullptr || !pObjectClass->IsA(pClass))
            return Error("%s expected for 'this'", pClass->GetName().c_str());
    }
    *ppOut = pThis;
    return true;
}

void CNativeState::ReturnStream(Stream* pStream)
{
    ReflectedClass* pClass = m_pScripting ? m_pScripting->GetRoot()->GetWellKnownClass(WELLKNOWN_STREAM) : nullptr;
    // The new stream object is given the well-known stream class, or null without scripting, and
    // is handed to the result list.
    Strong<CScriptStream> pScriptStream = Strong<CScriptStream>::Adopt(new CScriptStream(pStream, pClass));
    m_RVal.AddObject(pScriptStream.Get());
}

} // namespace Lumen3D
