// A module that uses every interface of the module boundary, for the tests
// that drive it from Lua through the real server. Its functions report what
// the server answered, so a script (and the test reading its prints) can hold
// each operation to its result code. Built a second time with
// ABITEST_REQUIRED_MAJOR=2 it stands for a module written for an API version
// the server does not speak; built with ABITEST_FAIL_AFTER_REGISTERING (and a
// namespace of its own) for one that gives up after registering functions.
#include "Lumen3DModule.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef ABITEST_REQUIRED_MAJOR
// Major API version this build demands. RegisterModule refuses to load when the server reports a
// different major number, and a build that defines it as 2 exercises that refusal.
#define ABITEST_REQUIRED_MAJOR 1
#endif
#ifndef ABITEST_NAMESPACE
// Name the module gives its own namespace through SetInternalName. ProbeModule looks the namespace
// up under the global one by this same name, so the two uses must agree.
#define ABITEST_NAMESPACE "abitest"
#endif

using namespace Lumen3D::Interfaces;

namespace
{

// Everything the module holds between registration and unregistration. Each pointer carries a
// reference taken during RegisterModule, and ReleaseModule drops them all and resets the record.
struct SModule
{
    // The server's module interface, referenced with AddRef at the start of RegisterModule. Log,
    // GetVersion, NewCounter and the probes all go through it, so it must be set before any of
    // them runs.
    IModuleInterface* m_pModule = nullptr;
    IScripting* m_pScripting = nullptr;
    // Factory obtained through CreateInstance in RegisterModule; every value this module builds
    // comes from it.
    IArgumentFactory* m_pFactory = nullptr;
    // Counter class and its subclass, both made by RegisterCounter. ThisCounter, CheckClass and
    // the probes test objects against these.
    IReflectedClass* m_pCounter = nullptr;
    IReflectedClass* m_pLabelled = nullptr;
};

// The single module record. The functions below reach the server only through it, so they work
// only while the module is registered.
SModule g_Module;
// RegisterModule hands back this value's address on success. The server passes that pointer to
// UnregisterModule, which logs the number it points at.
int g_iRegistrationValue = 4660;

// Writes an info line prefixed with the module name. It needs g_Module.m_pModule, so it cannot be
// used once ReleaseModule has cleared the record.
void Log(const std::string& strText)
{
    g_Module.m_pModule->Log(MODULE_LOG_INFO, ("abitest: " + strText).c_str());
}

// Asks an object for another of its interfaces. On RESULT_OK the result carries a reference the
// caller must release, as every caller below does; on any other result it is nullptr.
template <typename T> T* Query(IUnknown* pObject, const tUUID& Id)
{
    void* pOut = nullptr;
    return pObject->GetInterface(Id, &pOut) == RESULT_OK ? static_cast<T*>(pOut) : nullptr;
}

// Makes an int32 value that the caller must release; if the factory fails, the result stays
// nullptr.
IArgument* Int(int32_t iValue)
{
    IArgument* pValue = nullptr;
    g_Module.m_pFactory->CreateInt32(&pValue, iValue);
    return pValue;
}

// Functions

bool FunctionAdd(INativeState* pState, int32_t, void*)
{
    // Both arguments must pass the int32 check, or the call fails without a result; add(2, 3)
    // returns 5.
    int32_t a = 0, b = 0;
    if (pState->CheckInt32(0, &a) != RESULT_OK || pState->CheckInt32(1, &b) != RESULT_OK)
        return false;
    return pState->ReturnInt32(a + b) == RESULT_OK;
}

bool FunctionTwice(INativeState* pState, int32_t, void*)
{
    // The first return is taken. A second return in the same call must be refused with
    // RESULT_NO_VALUE; if the server accepts it, the function reports that as a script error.
    pState->ReturnInt32(1);
    if (pState->ReturnInt32(2) != RESULT_NO_VALUE)
    {
        pState->SetError("a second return was accepted");
        return false;
    }
    return true;
}

bool FunctionDescribe(INativeState* pState, int32_t, void*)
{
    IArgument* pValue = nullptr;
    if (pState->GetArgument(0, &pValue) != RESULT_OK)
    {
        pState->SetError("describe needs a value");
        return false;
    }
    // The type name is read from the value, so it is returned before the reference from
    // GetArgument is dropped.
    pState->ReturnStringZ(pValue->GetTypeName());
    pValue->Release();
    return true;
}

bool FunctionEcho(INativeState* pState, int32_t, void*)
{
    IArgument* pValue = nullptr;
    // Without an argument the echo is undefined rather than an error.
    if (pState->GetArgument(0, &pValue) != RESULT_OK)
        return pState->ReturnUndefined() == RESULT_OK;
    IArgument* pCopy = nullptr;
    // The returned value is a clone. The reference from GetArgument is released before the result
    // of Clone is checked, so it is dropped on both paths.
    const int32_t iResult = pValue->Clone(&pCopy);
    pValue->Release();
    if (iResult != RESULT_OK)
    {
        pState->SetError("cannot copy a %s", "value");
        return false;
    }
    // Return receives the copy before this function drops its own reference to it.
    pState->Return(pCopy);
    pCopy->Release();
    return true;
}

bool FunctionSum(INativeState* pState, int32_t, void*)
{
    IArgument* pValue = nullptr;
    if (pState->GetArgument(0, &pValue) != RESULT_OK)
        return false;
    // Only values that answer IArray are summed. The original reference is dropped at once,
    // because the queried interface holds a reference of its own.
    IArray* pArray = Query<IArray>(pValue, IArray::IID);
    pValue->Release();
    if (pArray == nullptr)
    {
        pState->SetError("sum needs an array");
        return false;
    }
    double dSum = 0;
    for (int32_t i = 0; i < pArray->GetCount(); ++i)
    {
        IArgument* pElement = nullptr;
        pArray->GetAt(i, &pElement);
        double d = 0;
        // Elements that do not convert to a double are skipped, so sum({1, 'x', 2.5}) gives 3.5.
        if (pElement->ToDouble(&d) == RESULT_OK)
            dSum += d;
        pElement->Release();
    }
    pArray->Release();
    return pState->ReturnDouble(dSum) == RESULT_OK;
}

bool FunctionSquares(INativeState* pState, int32_t, void*)
{
    int32_t iCount = 0;
    if (pState->CheckInt32(0, &iCount) != RESULT_OK)
        return false;
    IArgument* pList = nullptr;
    g_Module.m_pFactory->CreateArray(&pList);
    IArray* pArray = Query<IArray>(pList, IArray::IID);
    // Resize runs before the array is filled. The probe below expects Resize to leave an array
    // empty, so the Inserts that follow make up the whole result.
    pArray->Resize(iCount);
    // squares(3) gives {1, 4, 9}. A count of 0 or less inserts nothing and returns an empty array.
    for (int32_t i = 1; i <= iCount; ++i)
    {
        IArgument* pSquare = Int(i * i);
        pArray->Insert(pSquare);
        pSquare->Release();
    }
    pArray->Release();
    pState->Return(pList);
    pList->Release();
    return true;
}

bool FunctionPerson(INativeState* pState, int32_t, void*)
{
    size_t uiLength = 0;
    // The length is read along with the string, so CreateString copies a name that holds zero
    // bytes in full.
    const char* szName = pState->CheckString(0, &uiLength);
    int32_t iAge = 0;
    if (szName == nullptr || pState->CheckInt32(1, &iAge) != RESULT_OK)
        return false;
    IArgument* pMap = nullptr;
    // The result is a map, so person('x', 3) gives {name = 'x', age = 3}. Each entry is released
    // after Set, and the map's interface is released before the map is returned.
    g_Module.m_pFactory->CreateDictionary(&pMap);
    IDictionary* pDictionary = Query<IDictionary>(pMap, IDictionary::IID);
    IArgument* pName = nullptr;
    g_Module.m_pFactory->CreateString(&pName, szName, uiLength);
    IArgument* pAge = Int(iAge);
    pDictionary->Set("name", pName);
    pDictionary->Set("age", pAge);
    pName->Release();
    pAge->Release();
    pDictionary->Release();
    pState->Return(pMap);
    pMap->Release();
    return true;
}

bool FunctionField(INativeState* pState, int32_t, void*)
{
    IArgument* pValue = nullptr;
    // Argument 1 is the key and is checked first; passing nullptr as the length means the length
    // is not wanted. Argument 0 must then answer IDictionary.
    const char* szKey = pState->CheckString(1, nullptr);
    if (szKey == nullptr || pState->GetArgument(0, &pValue) != RESULT_OK)
        return false;
    IDictionary* pDictionary = Query<IDictionary>(pValue, IDictionary::IID);
    pValue->Release();
    if (pDictionary == nullptr)
    {
        pState->SetError("field needs a map");
        return false;
    }
    IArgument* pField = nullptr;
    const int32_t iResult = pDictionary->Get(szKey, &pField);
    pDictionary->Release();
    if (iResult != RESULT_OK)
    {
        // The message carries the code that Get gave, so a missing key can be told apart from
        // other failures.
        pState->SetError("no field %s (%d)", szKey, iResult);
        return false;
    }
    pState->Return(pField);
    pField->Release();
    return true;
}

// Calls a script function with the remaining arguments and returns its first result.
bool FunctionCall(INativeState* pState, int32_t iArgumentCount, void*)
{
    IFunction* pFunction = nullptr;
    // Argument 0 is the callback. CheckFunction gives a reference, which is released only after
    // the call.
    if (pState->CheckFunction(0, &pFunction) != RESULT_OK)
        return false;
    IArgument *pArgumentList = nullptr, *pResultList = nullptr;
    g_Module.m_pFactory->CreateArray(&pArgumentList);
    g_Module.m_pFactory->CreateArray(&pResultList);
    IArray* pArguments = Query<IArray>(pArgumentList, IArray::IID);
    IArray* pResults = Query<IArray>(pResultList, IArray::IID);
    // Every argument after the callback is passed on in order, so call(f, 2, 3) calls f(2, 3).
    for (int32_t i = 1; i < iArgumentCount; ++i)
    {
        IArgument* pValue = nullptr;
        pState->GetArgument(i, &pValue);
        pArguments->Insert(pValue);
        pValue->Release();
    }
    // The argument and result lists are passed as their IArray interfaces, not as the values the
    // factory made.
    const int32_t iResult = pFunction->Call(pArguments, pResults);
    IArgument* pFirst = nullptr;
    // Only the first result comes back. A callback that returns nothing leaves this call without a
    // result, but the call still succeeds.
    if (iResult == RESULT_OK && pResults->GetAt(0, &pFirst) == RESULT_OK)
    {
        pState->Return(pFirst);
        pFirst->Release();
    }
    // Both the interface references and the values they came from are released, because each Query
    // added a reference of its own.
    pArguments->Release();
    pResults->Release();
    pArgumentList->Release();
    pResultList->Release();
    pFunction->Release();
    // A failing callback becomes a script error that carries the code Call gave.
    if (iResult != RESULT_OK)
    {
        pState->SetError("the callback failed (%d)", iResult);
        return false;
    }
    return true;
}

// Native function that makeAdder and the probes create. The amount to add travels in the bits of
// the user-data pointer, so no storage is allocated; with nullptr user data it adds 0.
bool Adder(INativeState* pState, int32_t, void* pUserData)
{
    int32_t iValue = 0;
    if (pState->CheckInt32(0, &iValue) != RESULT_OK)
        return false;
    // A function made by makeAdder(5) returns 7 when called with 2.
    return pState->ReturnInt32(iValue + static_cast<int32_t>(reinterpret_cast<intptr_t>(pUserData))) == RESULT_OK;
}

bool FunctionMakeAdder(INativeState* pState, int32_t, void*)
{
    int32_t iAmount = 0;
    if (pState->CheckInt32(0, &iAmount) != RESULT_OK)
        return false;
    IArgument* pFunction = nullptr;
    // Each created function gets its own amount as user data. The created value is returned, and
    // this function's reference to it is then released.
    if (g_Module.m_pFactory->CreateFunction(&pFunction, g_Module.m_pScripting, Adder,
                                            reinterpret_cast<void*>(static_cast<intptr_t>(iAmount))) != RESULT_OK)
    {
        pState->SetError("cannot make a function");
        return false;
    }
    pState->Return(pFunction);
    pFunction->Release();
    return true;
}

bool FunctionScale(INativeState* pState, int32_t, void*)
{
    tVector3D vec;
    float fFactor = 0;
    if (pState->CheckVector3D(0, &vec) != RESULT_OK || pState->CheckSingle(1, &fFactor) != RESULT_OK)
        return false;
    // Each component is multiplied by the factor: scale(Vec3(1, 2, 3), 2) gives (2, 4, 6).
    return pState->ReturnVector3D({vec.x * fFactor, vec.y * fFactor, vec.z * fFactor}) == RESULT_OK;
}

bool FunctionPassStream(INativeState* pState, int32_t, void*)
{
    IStream* pStream = nullptr;
    if (pState->CheckStream(0, &pStream) != RESULT_OK)
        return false;
    // The stream must also answer IBaseObject. The answer is recorded first, and the stream is
    // returned either way before any failure is reported.
    IBaseObject* pObject = Query<IBaseObject>(pStream, IBaseObject::IID);
    const bool bObject = pObject != nullptr;
    if (pObject)
        pObject->Release();
    pState->ReturnStream(pStream);
    pStream->Release();
    if (!bObject)
    {
        pState->SetError("a stream is no object");
        return false;
    }
    return true;
}

// Every remaining check of the call state, on arguments of the right kinds; a summary of what each gave.
bool FunctionChecks(INativeState* pState, int32_t, void*)
{
    bool b = false;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    double d = 0;
    tVector2D v2;
    tMatrix4x4 m;
    IBaseObject *pObject = nullptr, *pCounter = nullptr, *pNothing = nullptr;
    // Arguments 0 to 7 are checked in order, each against its kind. The first one that fails ends
    // the call without a result.
    if (pState->CheckBoolean(0, &b) != RESULT_OK || pState->CheckUInt32(1, &u32) != RESULT_OK ||
        pState->CheckInt64(2, &i64) != RESULT_OK || pState->CheckUInt64(3, &u64) != RESULT_OK ||
        pState->CheckDouble(4, &d) != RESULT_OK || pState->CheckVector2D(5, &v2) != RESULT_OK ||
        pState->CheckMatrix4x4(6, &m) != RESULT_OK || pState->CheckObject(7, &pObject) != RESULT_OK)
        return false;
    // Argument 8 must be a Counter or a subclass of it. Argument 9 is checked with the flag set
    // and may give no object; the summary then reports it as null.
    const bool bClasses = pState->CheckClass(g_Module.m_pCounter, 8, false, &pCounter) == RESULT_OK &&
                          pState->CheckClass(g_Module.m_pCounter, 9, true, &pNothing) == RESULT_OK;
    // Argument 8 counts as the same object as argument 7 when both carry the same private pointer.
    const bool bSame = bClasses && pCounter != nullptr && pCounter->GetPrivate() == pObject->GetPrivate();
    pObject->Release();
    if (pCounter)
        pCounter->Release();
    if (!bClasses)
        return false;
    char szSummary[160];
    // Fields in order: the boolean, the unsigned 32-bit, signed 64-bit and unsigned 64-bit
    // numbers, the double, both vector components, the first matrix element, then the two class
    // results.
    std::snprintf(szSummary, sizeof(szSummary), "%s %u %lld %llu %g %g,%g %g %s %s", b ? "true" : "false", u32,
                  static_cast<long long>(i64), static_cast<unsigned long long>(u64), d, v2.x, v2.y, m.m[0],
                  bSame ? "same" : "other", pNothing ? "object" : "null");
    return pState->ReturnStringZ(szSummary) == RESULT_OK;
}

bool FunctionVector4(INativeState* pState, int32_t, void*)
{
    tVector4D v4;
    // Only whether the check passes matters; the function returns no value.
    return pState->CheckVector4D(0, &v4) == RESULT_OK;
}

// One value of each kind the call state can return.
bool FunctionReturns(INativeState* pState, int32_t, void*)
{
    const char* szKind = pState->CheckString(0, nullptr);
    if (szKind == nullptr)
        return false;
    const std::string strKind = szKind;
    const tMatrix4x4 Identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Starts as RESULT_NOT_FOUND, so a kind not listed below fails with that code and raises an
    // error such as "no other (...)".
    int32_t iResult = RESULT_NOT_FOUND;
    if (strKind == "null")
        iResult = pState->ReturnNull();
    else if (strKind == "boolean")
        iResult = pState->ReturnBoolean(true);
    else if (strKind == "string")
        iResult = pState->ReturnString("a\0b", 3);
    else if (strKind == "uint32")
        iResult = pState->ReturnUInt32(4000000000u);
    else if (strKind == "int64")
        iResult = pState->ReturnInt64(int64_t(1) << 40);
    else if (strKind == "uint64")
        iResult = pState->ReturnUInt64(7);
    else if (strKind == "single")
        iResult = pState->ReturnSingle(0.5f);
    else if (strKind == "vector2d")
        iResult = pState->ReturnVector2D({1, 2});
    else if (strKind == "vector4d")
        iResult = pState->ReturnVector4D({1, 2, 3, 4});
    else if (strKind == "matrix")
        iResult = pState->ReturnMatrix4x4(Identity);
    // Any return the server refuses becomes a script error naming the kind and the code.
    if (iResult != RESULT_OK)
    {
        pState->SetError("no %s (%d)", szKind, iResult);
        return false;
    }
    return true;
}

bool GetVersion(INativeState* pState, int32_t, void*)
{
    int32_t iMajor = 0, iMinor = 0;
    // Getter of the module's version property. It formats the server's API version as major.minor
    // text.
    g_Module.m_pModule->GetAPIVersion(&iMajor, &iMinor);
    char szVersion[32];
    std::snprintf(szVersion, sizeof(szVersion), "%d.%d", iMajor, iMinor);
    return pState->ReturnStringZ(szVersion) == RESULT_OK;
}

// Counter: a class of the module with a private record per object.

struct SCounter
{
    // Current value. Construction, increment, the value setter and move all write it.
    int32_t m_iValue;
};

// NewCounter registers this once per counter. It logs the final value, or -1 when there is no
// record, and frees the record that NewCounter allocated.
void DestroyCounter(IBaseObject* pObject, void*)
{
    auto* pCounter = static_cast<SCounter*>(pObject->GetPrivate());
    Log("counter " + std::to_string(pCounter ? pCounter->m_iValue : -1) + " destroyed");
    delete pCounter;
}

// Builds one counter: a plain object from the server, assigned the class being constructed, given
// a fresh record and the destructor that frees it, then returned. The local reference is dropped
// after Return.
bool NewCounter(INativeState* pState, int32_t iValue, IReflectedClass* pClass)
{
    void* pRaw = nullptr;
    // The probe expects CreateInstance to refuse other interfaces, such as the call state, so a
    // plain object is asked for here.
    if (g_Module.m_pModule->CreateInstance(IBaseObject::IID, &pRaw) != RESULT_OK)
        return false;
    auto* pObject = static_cast<IBaseObject*>(pRaw);
    pObject->AssignClass(pClass);
    pObject->SetPrivate(new SCounter{iValue});
    pObject->AddDestructor(DestroyCounter, nullptr);
    pState->ReturnObject(pObject);
    pObject->Release();
    return true;
}

// Fetches the method's object, which must be a Counter or a subclass, and returns its record. When
// ppClass is given, the class comes with a reference the caller must release.
SCounter* ThisCounter(INativeState* pState, IReflectedClass** ppClass = nullptr)
{
    IBaseObject* pThis = nullptr;
    if (pState->CheckThis(&pThis, g_Module.m_pCounter) != RESULT_OK)
        return nullptr;
    auto* pCounter = static_cast<SCounter*>(pThis->GetPrivate());
    if (ppClass)
        pThis->GetReflectedClass(ppClass);
    pThis->Release();
    return pCounter;
}

bool CounterConstructor(INativeState* pState, int32_t iArgumentCount, void* pUserData)
{
    int32_t iValue = 0;
    // The initial value is optional: Counter() starts at 0 and Counter(5) at 5. An argument that
    // is present but not an int32 fails the construction.
    if (iArgumentCount > 0 && pState->CheckInt32(0, &iValue) != RESULT_OK)
        return false;
    // The class comes from the user data given at registration, so each of the two classes builds
    // objects of its own class.
    return NewCounter(pState, iValue, static_cast<IReflectedClass*>(pUserData));
}

bool CounterIncrement(INativeState* pState, int32_t, void*)
{
    SCounter* pCounter = ThisCounter(pState);
    if (pCounter == nullptr)
        return false;
    // Pre-increment stores and returns the new value: from 5 it returns 6.
    return pState->ReturnInt32(++pCounter->m_iValue) == RESULT_OK;
}

bool CounterGetValue(INativeState* pState, int32_t, void*)
{
    SCounter* pCounter = ThisCounter(pState);
    return pCounter && pState->ReturnInt32(pCounter->m_iValue) == RESULT_OK;
}

bool CounterSetValue(INativeState* pState, int32_t, void*)
{
    SCounter* pCounter = ThisCounter(pState);
    // The property setter writes argument 0 straight into the record through the check.
    return pCounter && pState->CheckInt32(0, &pCounter->m_iValue) == RESULT_OK;
}

bool CounterClone(INativeState* pState, int32_t, void*)
{
    IReflectedClass* pClass = nullptr;
    SCounter* pCounter = ThisCounter(pState, &pClass);
    if (pCounter == nullptr)
        return false;
    // Uses the object's own class, so cloning a LabelledCounter gives a LabelledCounter with the
    // same value.
    const bool bMade = NewCounter(pState, pCounter->m_iValue, pClass);
    // NewCounter does not take over the class reference that ThisCounter added, so it is released
    // here.
    pClass->Release();
    return bMade;
}

// The destination takes the source's value; the source starts again from 0.
bool CounterMove(INativeState* pState, int32_t, void*)
{
    SCounter* pSource = ThisCounter(pState);
    IBaseObject* pDestination = nullptr;
    // The destination is argument 0 and must also be a Counter or a subclass.
    if (pSource == nullptr || pState->CheckClass(g_Module.m_pCounter, 0, false, &pDestination) != RESULT_OK)
        return false;
    // With this object at 5 and the destination at 2, the destination ends at 5 and this object at
    // 0.
    static_cast<SCounter*>(pDestination->GetPrivate())->m_iValue = pSource->m_iValue;
    pSource->m_iValue = 0;
    pDestination->Release();
    return true;
}

bool CounterToString(INativeState* pState, int32_t, void*)
{
    IReflectedClass* pClass = nullptr;
    SCounter* pCounter = ThisCounter(pState, &pClass);
    if (pCounter == nullptr)
        return false;
    // The text is the class name with the value, for example LabelledCounter(3).
    const std::string strText = std::string(pClass->GetName()) + "(" + std::to_string(pCounter->m_iValue) + ")";
    pClass->Release();
    return pState->ReturnStringZ(strText.c_str()) == RESULT_OK;
}

// Is the method's object a LabelledCounter? Exercises GetThis with a class that may not match.
bool CounterIsLabelled(INativeState* pState, int32_t, void*)
{
    IBaseObject* pThis = nullptr;
    // GetThis with no class accepts any object, and the IsA test below decides the answer.
    if (pState->GetThis(&pThis, nullptr) != RESULT_OK)
        return false;
    // IsA answers RESULT_OK for a LabelledCounter and another code for a plain Counter.
    const bool bLabelled = pThis->IsA(g_Module.m_pLabelled) == RESULT_OK;
    pThis->Release();
    return pState->ReturnBoolean(bLabelled) == RESULT_OK;
}

// The probe: operations whose results a script cannot see directly, each held to its code.

std::string g_strProbeFailure;

// Records only the first mismatch of a probe run, as text such as "X gave 1, not 0"; later
// mismatches leave it alone. Boolean results arrive as 0 and 1.
void Expect(const char* szWhat, int32_t iGot, int32_t iWanted)
{
    if (iGot != iWanted && g_strProbeFailure.empty())
        g_strProbeFailure = std::string(szWhat) + " gave " + std::to_string(iGot) + ", not " + std::to_string(iWanted);
}

void ProbeValues()
{
    IArgumentFactory* f = g_Module.m_pFactory;
    struct SMade
    {
        const char* m_szName;
        IArgument* m_pValue;
        int32_t m_iType;
    };
    const tMatrix4x4 Matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Slots for the made values. The last two hold the creations that are expected to fail.
    IArgument* p[19] = {};
    Expect("CreateNull", f->CreateNull(&p[0]), RESULT_OK);
    Expect("CreateBoolean", f->CreateBoolean(&p[1], true), RESULT_OK);
    Expect("CreateString", f->CreateString(&p[2], "a\0b", 3), RESULT_OK);
    Expect("CreateStringZ", f->CreateStringZ(&p[3], "text"), RESULT_OK);
    Expect("CreateVector2D", f->CreateVector2D(&p[4], {1, 2}), RESULT_OK);
    Expect("CreateVector3D", f->CreateVector3D(&p[5], {1, 2, 3}), RESULT_OK);
    Expect("CreateMatrix4x4", f->CreateMatrix4x4(&p[6], Matrix), RESULT_OK);
    Expect("CreateInt32", f->CreateInt32(&p[7], -5), RESULT_OK);
    Expect("CreateUInt32", f->CreateUInt32(&p[8], 4000000000u), RESULT_OK);
    Expect("CreateInt64", f->CreateInt64(&p[9], -(int64_t(1) << 40)), RESULT_OK);
    Expect("CreateUInt64", f->CreateUInt64(&p[10], UINT64_MAX), RESULT_OK);
    Expect("CreateSingle", f->CreateSingle(&p[11], 2.5f), RESULT_OK);
    Expect("CreateDouble", f->CreateDouble(&p[12], 0.125), RESULT_OK);
    Expect("CreateArray", f->CreateArray(&p[13]), RESULT_OK);
    Expect("CreateDictionary", f->CreateDictionary(&p[14]), RESULT_OK);
    Expect("CreateUndefined", f->CreateUndefined(&p[15]), RESULT_OK);
    Expect("CreateFunction", f->CreateFunction(&p[16], g_Module.m_pScripting, Adder, nullptr), RESULT_OK);
    // A four-component vector cannot be made as a value, so the call must answer RESULT_NO_VALUE.
    Expect("CreateVector4D", f->CreateVector4D(&p[17], {1, 2, 3, 4}), RESULT_NO_VALUE);
    Expect("CreateStringZ(null)", f->CreateStringZ(&p[18], nullptr), RESULT_NULL_POINTER);
    // Kinds expected of the first 17 values, in slot order. The unsigned 32-bit value and both
    // 64-bit values share the long-integer kind, and the single is a float.
    const int32_t aiTypes[17] = {
        VALUE_NULL,      VALUE_BOOLEAN, VALUE_STRING,      VALUE_STRING,      VALUE_VECTOR2D,    VALUE_VECTOR3D,
        VALUE_MATRIX4X4, VALUE_INTEGER, VALUE_LONGINTEGER, VALUE_LONGINTEGER, VALUE_LONGINTEGER, VALUE_FLOAT,
        VALUE_DOUBLE,    VALUE_ARRAY,   VALUE_DICTIONARY,  VALUE_UNDEFINED,   VALUE_FUNCTION};
    for (int i = 0; i < 17; ++i)
    {
        // A missing value ends the probe with a forced mismatch, because the checks below would
        // dereference it.
        if (p[i] == nullptr)
        {
            Expect("a made value", -1, 0);
            return;
        }
        Expect("GetType", p[i]->GetType(), aiTypes[i]);
    }

    // Type tests and conversions.
    Expect("IsNull(undefined)", p[15]->IsNull(), true);
    Expect("IsBoolean", p[1]->IsBoolean(), true);
    Expect("IsString", p[2]->IsString(), true);
    Expect("IsVector2D", p[4]->IsVector2D(), true);
    Expect("IsVector3D", p[5]->IsVector3D(), true);
    // A three-component vector does not count as a four-component one.
    Expect("IsVector4D", p[5]->IsVector4D(), false);
    Expect("IsMatrix4x4", p[6]->IsMatrix4x4(), true);
    Expect("IsNumber", p[11]->IsNumber(), true);
    Expect("IsArray", p[13]->IsArray(), true);
    Expect("IsDictionary", p[14]->IsDictionary(), true);
    Expect("IsFunction", p[16]->IsFunction(), true);
    // A number is not an object.
    Expect("IsObject", p[7]->IsObject(), false);
    bool b = false;
    Expect("ToBoolean", p[1]->ToBoolean(&b), RESULT_OK);
    Expect("ToBoolean value", b, true);
    // A number does not convert to a boolean.
    Expect("ToBoolean(number)", p[7]->ToBoolean(&b), RESULT_NOT_FOUND);
    const char* sz = nullptr;
    size_t uiLength = 0;
    Expect("ToString", p[2]->ToString(&sz, &uiLength), RESULT_OK);
    Expect("ToString length", static_cast<int32_t>(uiLength), 3);
    // A null text out-pointer is refused with RESULT_NULL_POINTER.
    Expect("ToString(null out)", p[2]->ToString(nullptr, &uiLength), RESULT_NULL_POINTER);
    tVector2D v2;
    tVector3D v3;
    tVector4D v4;
    tMatrix4x4 m;
    Expect("ToVector2D", p[4]->ToVector2D(&v2), RESULT_OK);
    Expect("ToVector3D", p[5]->ToVector3D(&v3), RESULT_OK);
    Expect("ToVector3D z", static_cast<int32_t>(v3.z), 3);
    // There is no widening: a 3D vector does not convert to 4D.
    Expect("ToVector4D", p[5]->ToVector4D(&v4), RESULT_NOT_FOUND);
    Expect("ToMatrix4x4", p[6]->ToMatrix4x4(&m), RESULT_OK);
    Expect("ToMatrix4x4 value", static_cast<int32_t>(m.m[15]), 1);
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    float fl = 0;
    double db = 0;
    // Float to int32 drops the fraction, so 2.5 gives 2.
    Expect("ToInt32(float)", p[11]->ToInt32(&i32), RESULT_OK);
    Expect("ToInt32 value", i32, 2);
    Expect("ToUInt32", p[8]->ToUInt32(&u32), RESULT_OK);
    Expect("ToUInt32 value", u32 == 4000000000u, true);
    Expect("ToInt64", p[9]->ToInt64(&i64), RESULT_OK);
    Expect("ToInt64 value", i64 == -(int64_t(1) << 40), true);
    Expect("ToUInt64", p[10]->ToUInt64(&u64), RESULT_OK);
    Expect("ToUInt64 value", u64 == UINT64_MAX, true);
    Expect("ToSingle", p[12]->ToSingle(&fl), RESULT_OK);
    Expect("ToDouble", p[7]->ToDouble(&db), RESULT_OK);
    Expect("ToDouble value", static_cast<int32_t>(db), -5);
    // A string does not convert to a double.
    Expect("ToDouble(string)", p[3]->ToDouble(&db), RESULT_NOT_FOUND);
    IBaseObject* pObject = nullptr;
    Expect("ToObject(number)", p[7]->ToObject(&pObject, nullptr), RESULT_NOT_FOUND);
    IStream* pStream = nullptr;
    Expect("ToStream(number)", p[7]->ToStream(&pStream), RESULT_NOT_FOUND);
    IFunction* pFunction = nullptr;
    Expect("ToFunction(number)", p[7]->ToFunction(&pFunction), RESULT_NOT_FOUND);
    // ToFunction gives a reference, which is released at the end of this block.
    Expect("ToFunction", p[16]->ToFunction(&pFunction), RESULT_OK);
    if (pFunction)
    {
        IBaseObject* pFunctionObject = Query<IBaseObject>(pFunction, IBaseObject::IID);
        // A function value's interface must also answer IBaseObject.
        Expect("IFunction answers IBaseObject", pFunctionObject != nullptr, true);
        if (pFunctionObject)
            pFunctionObject->Release();
        IArgument *pArgumentList = nullptr, *pResultList = nullptr;
        f->CreateArray(&pArgumentList);
        f->CreateArray(&pResultList);
        IArray* pArguments = Query<IArray>(pArgumentList, IArray::IID);
        IArray* pResults = Query<IArray>(pResultList, IArray::IID);
        // Adder with nullptr user data adds 0, so -5 passed in comes back as -5.
        pArguments->Insert(p[7]);
        Expect("IFunction::Call", pFunction->Call(pArguments, pResults), RESULT_OK);
        IArgument* pResult = nullptr;
        Expect("IFunction::Call result", pResults->GetAt(0, &pResult), RESULT_OK);
        if (pResult)
        {
            pResult->ToInt32(&i32);
            Expect("IFunction::Call value", i32, -5);
            pResult->Release();
        }
        pArguments->Clear();
        // With no arguments, Adder's int32 check fails and Call reports RESULT_REFUSED. No result
        // list is passed.
        Expect("IFunction::Call failing", pFunction->Call(pArguments, nullptr), RESULT_REFUSED);
        pArguments->Release();
        pResults->Release();
        pArgumentList->Release();
        pResultList->Release();
        pFunction->Release();
    }
    IArgument* pCopy = nullptr;
    // Cloning the string that holds a zero byte must succeed.
    Expect("Clone", p[2]->Clone(&pCopy), RESULT_OK);
    if (pCopy)
        pCopy->Release();

    // Interfaces a value answers.
    void* pOut = nullptr;
    // A value answers only the interfaces of its kind.
    Expect("string as IArray", p[3]->GetInterface(IArray::IID, &pOut), RESULT_NOT_FOUND);
    // A null out-pointer is refused before any lookup.
    Expect("GetInterface(null out)", p[3]->GetInterface(IArgument::IID, nullptr), RESULT_NULL_POINTER);
    Expect("map as IArray", p[14]->GetInterface(IArray::IID, &pOut), RESULT_NOT_FOUND);

    // Arrays.
    IArray* pArray = Query<IArray>(p[13], IArray::IID);
    IArray* pOther = nullptr;
    IArgument* pOtherValue = nullptr;
    f->CreateArray(&pOtherValue);
    pOther = Query<IArray>(pOtherValue, IArray::IID);
    if (pArray && pOther)
    {
        Expect("Insert", pArray->Insert(p[7]), RESULT_OK);
        // A null element is refused and not counted, so the array holds two elements afterwards.
        Expect("Insert(null)", pArray->Insert(nullptr), RESULT_NULL_POINTER);
        Expect("Insert a copy", pArray->Insert(p[3]), RESULT_OK);
        Expect("GetCount", pArray->GetCount(), 2);
        IArgument* pElement = nullptr;
        // With two elements the valid indexes are 0 and 1.
        Expect("GetAt(2)", pArray->GetAt(2, &pElement), RESULT_OUT_OF_RANGE);
        Expect("GetAt(-1)", pArray->GetAt(-1, &pElement), RESULT_OUT_OF_RANGE);
        // Move transfers every element: the source ends with 0 and the destination with 2.
        Expect("Move", pArray->Move(pOther), RESULT_OK);
        Expect("Move empties", pArray->GetCount(), 0);
        Expect("Move fills", pOther->GetCount(), 2);
        // Resize must succeed and leave the array empty.
        Expect("Resize", pOther->Resize(8), RESULT_OK);
        Expect("Resize empties", pOther->GetCount(), 0);
        // A negative size is out of range.
        Expect("Resize(-1)", pOther->Resize(-1), RESULT_OUT_OF_RANGE);
        pArray->Insert(p[7]);
        Expect("Clear", pArray->Clear(), RESULT_OK);
        Expect("Clear empties", pArray->GetCount(), 0);
    }
    else
        Expect("array as IArray", -1, 0);
    if (pArray)
        pArray->Release();
    if (pOther)
        pOther->Release();
    // The value made for the second array is released after its interface.
    pOtherValue->Release();

    // Dictionaries.
    IDictionary* pDictionary = Query<IDictionary>(p[14], IDictionary::IID);
    if (pDictionary)
    {
        Expect("Set", pDictionary->Set("k", p[7]), RESULT_OK);
        Expect("Set(null key)", pDictionary->Set(nullptr, p[7]), RESULT_NULL_POINTER);
        IArgument* pValue = nullptr;
        Expect("Get", pDictionary->Get("k", &pValue), RESULT_OK);
        if (pValue)
            pValue->Release();
        Expect("Get(absent)", pDictionary->Get("absent", &pValue), RESULT_NOT_FOUND);
        Expect("Remove", pDictionary->Remove("k"), RESULT_OK);
        // A second Remove of the same key finds nothing.
        Expect("Remove(absent)", pDictionary->Remove("k"), RESULT_NOT_FOUND);
        pDictionary->Set("k", p[7]);
        // A dictionary's Resize must drop its existing entries, just as an array's does.
        Expect("Resize", pDictionary->Resize(4), RESULT_OK);
        Expect("Resize empties", pDictionary->Get("k", &pValue), RESULT_NOT_FOUND);
        pDictionary->Set("k", p[7]);
        Expect("Clear", pDictionary->Clear(), RESULT_OK);
        Expect("Clear empties", pDictionary->Get("k", &pValue), RESULT_NOT_FOUND);
        pDictionary->Release();
    }
    else
        Expect("map as IDictionary", -1, 0);

    // Releases every filled slot, including any value the two failing creations may have produced.
    for (IArgument* pValue : p)
    {
        if (pValue)
            pValue->Release();
    }
}

void ProbeObjects()
{
    void* pRaw = nullptr;
    // Asking CreateInstance for a call state must give RESULT_NOT_FOUND.
    Expect("CreateInstance(unknown)", g_Module.m_pModule->CreateInstance(INativeState::IID, &pRaw), RESULT_NOT_FOUND);
    Expect("CreateInstance(IBaseObject)", g_Module.m_pModule->CreateInstance(IBaseObject::IID, &pRaw), RESULT_OK);
    auto* pObject = static_cast<IBaseObject*>(pRaw);
    if (pObject == nullptr)
        return;
    Expect("object as IStream", pObject->GetInterface(IStream::IID, &pRaw), RESULT_NOT_FOUND);
    IReflectedClass* pClass = nullptr;
    // A fresh object has no class, so both GetReflectedClass and IsA fail.
    Expect("GetReflectedClass(none)", pObject->GetReflectedClass(&pClass), RESULT_NOT_FOUND);
    Expect("IsA(no class)", pObject->IsA(g_Module.m_pCounter), RESULT_NOT_FOUND);
    // Once it is a LabelledCounter the object also counts as a Counter, because RegisterCounter
    // made LabelledCounter with Counter as its base. This probe therefore needs registration to
    // have finished.
    Expect("AssignClass", pObject->AssignClass(g_Module.m_pLabelled), RESULT_OK);
    Expect("AssignClass(null)", pObject->AssignClass(nullptr), RESULT_NULL_POINTER);
    Expect("IsA(base)", pObject->IsA(g_Module.m_pCounter), RESULT_OK);
    Expect("GetReflectedClass", pObject->GetReflectedClass(&pClass), RESULT_OK);
    if (pClass)
    {
        Expect("class name", std::strcmp(pClass->GetName(), "LabelledCounter"), 0);
        Expect("class IsA base", pClass->IsA(g_Module.m_pCounter), RESULT_OK);
        // IsA holds only upward: the base class is not a LabelledCounter.
        Expect("base IsA class", g_Module.m_pCounter->IsA(pClass), RESULT_NOT_FOUND);
        pClass->Release();
    }
    // Static, so the private pointer stays valid after this function returns.
    static int s_iPrivate = 7;
    Expect("SetPrivate", pObject->SetPrivate(&s_iPrivate), RESULT_OK);
    // The same object reached again, through a value, keeps the private pointer.
    IArgument* pValue = nullptr;
    Expect("CreateObject", g_Module.m_pFactory->CreateObject(&pValue, pObject), RESULT_OK);
    Expect("CreateObject(null)", g_Module.m_pFactory->CreateObject(&pValue, nullptr), RESULT_NULL_POINTER);
    IBaseObject* pAgain = nullptr;
    // ToObject with the Counter class accepts this LabelledCounter object.
    Expect("ToObject", pValue->ToObject(&pAgain, g_Module.m_pCounter), RESULT_OK);
    if (pAgain)
    {
        // The object reached through the value keeps the private pointer set above.
        Expect("same private", pAgain->GetPrivate() == &s_iPrivate, true);
        pAgain->Release();
    }
    // Captureless lambdas convert to the destructor function type. An object takes one destructor,
    // so the second is refused with RESULT_ALREADY_SET.
    Expect("AddDestructor", pObject->AddDestructor([](IBaseObject*, void*) {}, nullptr), RESULT_OK);
    Expect("AddDestructor twice", pObject->AddDestructor([](IBaseObject*, void*) {}, nullptr), RESULT_ALREADY_SET);
    pValue->Release();
    pObject->Release();
}

void ProbeModule()
{
    // 7 is outside the accepted log levels, so the call is rejected and nothing is printed.
    Expect("Log(7)", g_Module.m_pModule->Log(7, "never shown"), RESULT_OUT_OF_RANGE);
    Expect("Log(null)", g_Module.m_pModule->Log(MODULE_LOG_INFO, nullptr), RESULT_NULL_POINTER);
    IReflectedNamespace* pGlobal = nullptr;
    Expect("GetGlobal", g_Module.m_pScripting->GetGlobal(&pGlobal), RESULT_OK);
    if (pGlobal == nullptr)
        return;
    Expect("global name", std::strcmp(pGlobal->GetName(), "global"), 0);
    // Seeded with a non-null pointer that is never dereferenced, so the check below can see a
    // failed lookup clear the out-parameter.
    IReflectedNamespace* pChild = reinterpret_cast<IReflectedNamespace*>(1);
    Expect("GetNamespace(absent)", pGlobal->GetNamespace("nope", &pChild), RESULT_NOT_FOUND);
    Expect("GetNamespace(absent) clears", pChild == nullptr, true);
    // The failed lookup leaves its message in the module's last error.
    Expect("GetNamespace error", std::strcmp(g_Module.m_pModule->GetError(), "Namespace nope not found."), 0);
    // Found because RegisterModule gave the module's namespace this name.
    Expect("GetNamespace", pGlobal->GetNamespace(ABITEST_NAMESPACE, &pChild), RESULT_OK);
    if (pChild)
    {
        // A scratch namespace under the module's: filled, cleared, and still there.
        IReflectedNamespace* pScratch = nullptr;
        Expect("AddNamespace", pChild->AddNamespace("scratch", &pScratch), RESULT_OK);
        if (pScratch)
        {
            IReflectedClass* pTemporary = nullptr;
            Expect("NewClass", pScratch->NewClass(&pTemporary, "Temporary", nullptr), RESULT_OK);
            if (pTemporary)
            {
                Expect("class RegisterFunction", pTemporary->RegisterFunction("f", "t", Adder, nullptr), RESULT_OK);
                // A class can be cleared after a function has been registered on it.
                Expect("class Clear", pTemporary->Clear(), RESULT_OK);
                pTemporary->Release();
            }
            Expect("RegisterFunction", pScratch->RegisterFunction("f", "i", Adder, nullptr), RESULT_OK);
            Expect("RegisterFunction(null)", pScratch->RegisterFunction("f", "i", nullptr, nullptr),
                   RESULT_NULL_POINTER);
            // Clearing empties the namespace, but it stays under its parent, as the lookup below
            // checks.
            Expect("namespace Clear", pScratch->Clear(), RESULT_OK);
            Expect("scratch name", std::strcmp(pScratch->GetName(), "scratch"), 0);
            pScratch->Release();
        }
        IReflectedNamespace* pAgain = nullptr;
        Expect("AddNamespace finds", pChild->GetNamespace("scratch", &pAgain), RESULT_OK);
        if (pAgain)
            pAgain->Release();
        pChild->Release();
    }
    pGlobal->Release();
    // A garbage collection requested from native code must succeed.
    Expect("CollectGarbage", g_Module.m_pScripting->CollectGarbage(), RESULT_OK);
}

bool FunctionProbe(INativeState* pState, int32_t, void*)
{
    // Cleared so that each probe call reports only on its own run.
    g_strProbeFailure.clear();
    // The three probes run in turn and share the first-failure record; ProbeObjects relies on the
    // classes made during registration.
    ProbeValues();
    ProbeObjects();
    ProbeModule();
    IArgument* pArgument = nullptr;
    // The probe is called with no arguments, so even index 0 lies beyond the last argument.
    Expect("GetArgument beyond the last", pState->GetArgument(0, &pArgument), RESULT_OUT_OF_RANGE);
    // Returns "ok", or the text of the first mismatch.
    return pState->ReturnStringZ(g_strProbeFailure.empty() ? "ok" : g_strProbeFailure.c_str()) == RESULT_OK;
}

// Registration

bool RegisterFunctions(IReflectedNamespace* pNamespace)
{
    struct SFunction
    {
        const char* m_szName;
        const char* m_szTypes;
        tModuleFunction m_pfn;
    };
    // Each type string matches the checks its function makes, for example add's "ii" with its two
    // CheckInt32 calls and person's "si" with the string and int32 it reads.
    const SFunction Functions[] = {
        {"add", "ii", FunctionAdd},          {"twice", "", FunctionTwice},
        {"describe", ".", FunctionDescribe}, {"echo", ".", FunctionEcho},
        {"sum", ".", FunctionSum},           {"squares", "i", FunctionSquares},
        {"person", "si", FunctionPerson},    {"field", ".s", FunctionField},
        {"call", "c.*", FunctionCall},       {"makeAdder", "i", FunctionMakeAdder},
        {"scale", "vf", FunctionScale},      {"passStream", "x", FunctionPassStream},
        {"probe", "", FunctionProbe},        {"checks", "biiifzxxx.", FunctionChecks},
        {"vector4", ".", FunctionVector4},   {"returns", "s", FunctionReturns},
    };
    // Registration stops at the first refusal, and the module then fails to load.
    for (const SFunction& Function : Functions)
    {
        if (pNamespace->RegisterFunction(Function.m_szName, Function.m_szTypes, Function.m_pfn, nullptr) != RESULT_OK)
            return false;
    }
    // The version property has GetVersion as its getter and no setter.
    return pNamespace->AddProperty(nullptr, "version", VALUE_STRING, GetVersion, nullptr) == RESULT_OK;
}

bool RegisterCounter(IReflectedNamespace* pNamespace)
{
    // LabelledCounter is made with Counter as its base. Both class pointers go into g_Module, and
    // ReleaseModule releases them.
    if (pNamespace->NewClass(&g_Module.m_pCounter, "Counter", nullptr) != RESULT_OK ||
        pNamespace->NewClass(&g_Module.m_pLabelled, "LabelledCounter", g_Module.m_pCounter) != RESULT_OK)
        return false;
    for (IReflectedClass* pClass : {g_Module.m_pCounter, g_Module.m_pLabelled})
    {
        // Both classes get a constructor, clone and ToString. Each constructor receives its own
        // class as user data, which CounterConstructor passes on to NewCounter.
        if (pClass->RegisterConstructor("|i", CounterConstructor, pClass) != RESULT_OK ||
            pClass->RegisterClone(CounterClone, nullptr) != RESULT_OK ||
            pClass->RegisterToString(CounterToString, nullptr) != RESULT_OK)
            return false;
    }
    IReflectedClass* pCounter = g_Module.m_pCounter;
    // Successful registrations on Counter alternate with ones that must be refused: a null
    // ToString or move handler gives RESULT_NULL_POINTER, and property kind 99 gives
    // RESULT_OUT_OF_RANGE. Any other answer fails registration.
    return pCounter->RegisterToString(nullptr, nullptr) == RESULT_NULL_POINTER &&
           pCounter->RegisterMove(nullptr, nullptr) == RESULT_NULL_POINTER &&
           pCounter->RegisterMove(CounterMove, nullptr) == RESULT_OK &&
           pCounter->RegisterFunction("increment", "t", CounterIncrement, nullptr) == RESULT_OK &&
           pCounter->RegisterFunction("isLabelled", "t", CounterIsLabelled, nullptr) == RESULT_OK &&
           pCounter->AddProperty(nullptr, "value", VALUE_INTEGER, CounterGetValue, CounterSetValue) == RESULT_OK &&
           pCounter->AddProperty(nullptr, "broken", 99, CounterGetValue, nullptr) == RESULT_OUT_OF_RANGE;
}

bool DefineConstants()
{
    IDefineHandlers* pDefines = nullptr;
    if (g_Module.m_pScripting->GetDefineHandlers(&pDefines) != RESULT_OK)
        return false;
    // Defines two constants for scripts, and a null name must be refused. The handler reference is
    // released whatever the result.
    const bool bDefined = pDefines->DefineSigned("ABITEST_ANSWER", -42) == RESULT_OK &&
                          pDefines->DefineUnsigned("ABITEST_MASK", 0xFFFFFFFFu) == RESULT_OK &&
                          pDefines->DefineSigned(nullptr, 1) == RESULT_NULL_POINTER;
    pDefines->Release();
    return bDefined;
}

void ReleaseModule()
{
    // Releases in the reverse of the order RegisterModule acquired the references, with the module
    // last. Entries still null after an early failure are skipped.
    for (IUnknown* p : std::initializer_list<IUnknown*>{g_Module.m_pLabelled, g_Module.m_pCounter, g_Module.m_pFactory,
                                                        g_Module.m_pScripting, g_Module.m_pModule})
    {
        if (p)
            p->Release();
    }
    // The reset leaves every pointer null, so a later call releases nothing.
    g_Module = SModule();
}

} // namespace

LUMEN3D_MODULE_EXPORT void* RegisterModule(IReflectedNamespace* pNamespace, IModuleInterface* pModule)
{
    // This AddRef pairs with the Release in ReleaseModule, which every failing path below and
    // UnregisterModule call.
    pModule->AddRef();
    g_Module.m_pModule = pModule;
    int32_t iMajor = 0, iMinor = 0;
    pModule->GetAPIVersion(&iMajor, &iMinor);
    // For example, a build requiring 2 on a server speaking 1.x sets "abitest needs module API 2,
    // the server speaks 1.x" and refuses to load by returning nullptr.
    if (iMajor != ABITEST_REQUIRED_MAJOR)
    {
        char szError[96];
        std::snprintf(szError, sizeof(szError), "abitest needs module API %d, the server speaks %d.%d",
                      ABITEST_REQUIRED_MAJOR, iMajor, iMinor);
        pModule->SetError(szError);
        ReleaseModule();
        return nullptr;
    }
    // Without MODULE_NAME the module names itself, once.
    IReflectedNamespace* pOwn = nullptr;
    // Asked before the module has named itself. The result code and the error text are logged for
    // the test to read.
    const int32_t iBefore = pModule->GetNamespace(&pOwn);
    Log("namespace before naming: " + std::to_string(iBefore) + " (" + pModule->GetError() + ")");
    // Logs only whether the server passed a namespace; the module registers into its own
    // namespace.
    Log("given namespace: " + std::string(pNamespace ? "some" : "none"));
    pModule->SetInternalName(ABITEST_NAMESPACE);
    // Naming a second time is expected to be refused, and its code and error text are logged.
    const int32_t iAgain = pModule->SetInternalName(ABITEST_NAMESPACE);
    Log("second name: " + std::to_string(iAgain) + " (" + pModule->GetError() + ")");
    void* pFactory = nullptr;
    // Once named, the module's own namespace is available. The namespace, scripting and factory
    // must all be obtained, or loading stops.
    if (pModule->GetNamespace(&pOwn) != RESULT_OK || pModule->GetScripting(&g_Module.m_pScripting) != RESULT_OK ||
        pModule->CreateInstance(IArgumentFactory::IID, &pFactory) != RESULT_OK)
    {
        pModule->SetError("abitest cannot reach the server");
        ReleaseModule();
        return nullptr;
    }
    g_Module.m_pFactory = static_cast<IArgumentFactory*>(pFactory);
    // Short-circuits, so later steps run only if earlier ones succeeded. The namespace reference
    // is released whatever the outcome.
    const bool bRegistered = RegisterFunctions(pOwn) && RegisterCounter(pOwn) && DefineConstants();
    pOwn->Release();
    if (!bRegistered)
    {
        pModule->SetError("abitest cannot register its functions");
        ReleaseModule();
        return nullptr;
    }
#ifdef ABITEST_FAIL_AFTER_REGISTERING
    // This text is the reason the server should report, even after the failing lookup below.
    pModule->SetError("abitest gave up after registering");
    // A later failing call changes the last-error text, not the reason the server reports.
    IReflectedNamespace *pGlobal = nullptr, *pAbsent = nullptr;
    if (g_Module.m_pScripting->GetGlobal(&pGlobal) == RESULT_OK)
    {
        pGlobal->GetNamespace("absent", &pAbsent);
        pGlobal->Release();
    }
    ReleaseModule();
    return nullptr;
#endif
    // A non-null result marks success. The server passes it back to UnregisterModule.
    return &g_iRegistrationValue;
}

LUMEN3D_MODULE_EXPORT void UnregisterModule(void* pRegistration)
{
    // Logs before releasing, because Log needs the module pointer. Given the pointer from a
    // successful RegisterModule, it logs 4660.
    Log("unregistered with " + std::to_string(pRegistration ? *static_cast<int*>(pRegistration) : 0));
    ReleaseModule();
}
