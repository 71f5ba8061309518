// CNativeState: the state of one native call. It carries the arguments as
// script values, the object a method was called on, the calling resource, and
// collects the results; its checks convert arguments and produce the messages
// scripts see ("Expected %s for argument %d"). A failing native returns the
// result of Error, which leaves the message in the last-error text.
#pragma once

#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/Vector.h"
#include "Engine/Objects/Weak.h"
#include "Engine/Script/ArgumentArray.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CScripting;
class CResource;
class ReflectedClass;
class CFunction;
class Stream;

class CNativeState
{
public:
    /// An empty state; clears the last-error text.
    CNativeState();
    /// A state for a call with these arguments (not owned) and this object as `this`.
    explicit CNativeState(CScripting* pScripting, CResource* pResource = nullptr,
                          const CArgumentArray* pArguments = nullptr, CBaseObject* pThis = nullptr);
    CNativeState(const CNativeState&) = delete;
    CNativeState& operator=(const CNativeState&) = delete;

    /// Formats the message into the last-error text, marks the call failed and returns false.
    bool Error(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    int GetArgumentCount() const { return m_pArguments ? static_cast<int>(m_pArguments->GetCount()) : 0; }
    /// The argument at a 0-based index (borrowed), or null beyond the last.
    const CArgument* GetArgument(int iIndex) const
    {
        return m_pArguments && iIndex >= 0 ? m_pArguments->Get(static_cast<size_t>(iIndex)) : nullptr;
    }

    // Argument checks: the index is 0-based; on failure each reports
    // "Expected %s for argument %d" with a 1-based position.
    bool CheckBoolean(int iIndex, bool& bOut);
    bool CheckNumber(int iIndex, uint8_t& ucOut);
    bool CheckNumber(int iIndex, int32_t& iOut);
    bool CheckNumber(int iIndex, uint32_t& uiOut);
    bool CheckNumber(int iIndex, int64_t& iOut);
    bool CheckNumber(int iIndex, uint64_t& uiOut);
    bool CheckNumber(int iIndex, float& fOut);
    bool CheckNumber(int iIndex, double& dOut);
    /// The string's bytes (borrowed, zero-terminated) and, when asked, its length.
    bool CheckString(int iIndex, const char*& pszOut, size_t* puiLength = nullptr);
    /// A Vector2D, or an array of exactly two numbers.
    bool CheckVector2D(int iIndex, CVector2D& vecOut);
    /// A Vector3D, or an array of exactly three numbers.
    bool CheckVector3D(int iIndex, CVector3D& vecOut);
    bool CheckMatrix4x4(int iIndex, CMatrix4x4& matOut);
    /// An object of the class or a derived one; when nullable, null and undefined give a null object.
    bool CheckClass(const ReflectedClass* pClass, int iIndex, bool bNullable, CBaseObject** ppOut);
    /// Any object; null after reporting an error.
    CBaseObject* CheckReferenceable(int iIndex);
    /// A function value's callable; null after reporting an error.
    CFunction* CheckFunction(int iIndex);
    /// The stream of a script stream object; null after reporting an error.
    Stream* CheckStream(int iIndex);

    /// The object the method was called on, checked against the class when one is given.
    bool GetThis(const ReflectedClass* pClass, CBaseObject** ppOut);
    /// `this` as the native type behind a class; null after reporting "%s expected for 'this'".
    /// The class check gives the script's message; the cast guards against an object that merely
    /// carries the class (a plug-in may assign any class to its objects).
    template <typename T> T* GetThisAs(const ReflectedClass* pClass, const char* szClassName)
    {
        CBaseObject* pThis;
        if (!GetThis(pClass, &pThis))
            return nullptr;
        T* pValue = dynamic_cast<T*>(pThis);
        if (pValue == nullptr)
            Error("%s expected for 'this'", szClassName);
        return pValue;
    }

    /// The first result, which is all a script receives; null when there is none.
    CArgument* GetReturnArgument() const { return m_RVal.Get(0); }
    /// Appends a new script stream object over the stream (already closed for null).
    void ReturnStream(Stream* pStream);

    CScripting* m_pScripting = nullptr;
    CResource* m_pResource = nullptr;
    const CArgumentArray* m_pArguments = nullptr;
    CReturnValue m_RVal;
    bool m_bHasError = false;
    Weak<CBaseObject> m_pThis;

private:
    bool ArgumentError(const char* szExpected, int iIndex);
    /// The argument when it is a number; otherwise null after reporting the error.
    const CArgument* GetNumber(int iIndex, const char* szExpected);
};

} // namespace Lumen3D
