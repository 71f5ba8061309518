// The host the language binding tests run scripts in, the same for every
// language: a scripting system with the built-in library, a namespace "test"
// (alias "checks") of natives that let scripts hand values to the test and take
// values from it, a small class hierarchy of counted native objects (test.Thing
// and its derived class Probe in the root), a recording setTimeout, and one
// environment of the binding under test. Scripts run from memory under a chunk
// name of their own.
#pragma once

#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ScriptLibrary.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/MemoryStream.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LumenTest
{

/// True for a boolean value holding true.
inline bool IsTrue(const Lumen3D::CArgument* pValue)
{
    return pValue && pValue->GetType() == Lumen3D::ARGUMENT_BOOLEAN &&
           static_cast<const Lumen3D::CArgumentBoolean*>(pValue)->m_bValue;
}

/// A number value as a 64-bit integer; a sentinel for anything else.
inline int64_t ToInteger(const Lumen3D::CArgument* pValue)
{
    int64_t iValue = -999999;
    if (pValue && pValue->IsNumber())
        pValue->ToNumber(iValue);
    return iValue;
}

/// A native object scripts can make and hold; counts the live ones.
class CThing : public Lumen3D::CBaseObject
{
public:
    explicit CThing(Lumen3D::ReflectedClass* pClass) : m_strName("thing")
    {
        SetReflectedClass(pClass);
        ++s_iLive;
    }
    ~CThing() override { --s_iLive; }

    static inline int s_iLive = 0;
    std::string m_strName;
    int32_t m_iId = 7;
};

/// A timer the script asked for through setTimeout.
struct STimer
{
    Lumen3D::Strong<Lumen3D::CFunction> m_pFunction;
    uint32_t m_uiDelay;
    /// The arguments the function is to be called with.
    Lumen3D::Strong<Lumen3D::CArgumentArray> m_pArguments;
};

/// The natives and classes the tests' scripts use, before any binding exists.
class CScriptTestApi
{
public:
    CScriptTestApi()
    {
        using namespace Lumen3D;
        RegisterLibraryFunctions(&m_Scripting);
        RegisterReflectionFunctions(&m_Scripting);
        RegisterLibraryClasses(&m_Scripting);
        ReflectedNamespace* pRoot = m_Scripting.GetRoot();
        pRoot->RegisterFunction("setTimeout", "ci*", FunctionSetTimeout, this);

        m_pTest = pRoot->AddNamespace("test");
        m_pTest->SetAlias("checks");
        m_pTest->RegisterFunction("capture", "*", FunctionCapture, this);
        m_pTest->RegisterFunction("give", "", FunctionGive, this);
        m_pTest->RegisterFunction("fail", "s", FunctionFail, this);
        m_pTest->RegisterFunction("call", "c*", FunctionCall, this);
        m_pTest->RegisterFunction("resource", "", FunctionResource, this);
        m_pTest->AddProperty(this, "counter", ARGUMENT_INTEGER, FunctionGetCounter, FunctionSetCounter);
        m_pTest->AddProperty(this, "version", ARGUMENT_INTEGER, FunctionGetCounter, nullptr);

        m_pThingClass = m_pTest->NewClass("Thing", nullptr);
        m_pThingClass->RegisterConstructor("t", FunctionNewThing, this);
        m_pThingClass->AddProperty(this, "name", ARGUMENT_STRING, FunctionGetName, FunctionSetName);
        m_pThingClass->RegisterFunction("describe", "t", FunctionDescribe, this);
        m_pThingClass->RegisterToString(FunctionDescribe, this);
        // The root's classes are published before those of child namespaces, so this derived
        // class comes up before its base.
        m_pProbeClass = pRoot->NewClass("Probe", m_pThingClass);
        m_pProbeClass->RegisterConstructor("t", FunctionNewProbe, this);
        m_pProbeClass->AddProperty(this, "id", ARGUMENT_INTEGER, FunctionGetId, nullptr);
        m_pProbeClass->RegisterFunction("add", "ti", FunctionAdd, this);
    }
    CScriptTestApi(const CScriptTestApi&) = delete;
    CScriptTestApi& operator=(const CScriptTestApi&) = delete;

    /// The values the script handed to test.capture, the last call's.
    const Lumen3D::CArgumentArray& Captured() const { return m_Captured; }
    const Lumen3D::CArgument* Captured(size_t uiIndex) const { return m_Captured.Get(uiIndex); }
    /// What test.give answers next; the host keeps its own reference.
    void SetGive(Lumen3D::CArgument* pValue) { m_pGive = Lumen3D::Strong<Lumen3D::CArgument>::Adopt(pValue); }

    LumenTest::CLogCapture m_Log;
    Lumen3D::CScripting m_Scripting;
    Lumen3D::ReflectedNamespace* m_pTest;
    Lumen3D::ReflectedClass* m_pThingClass;
    Lumen3D::ReflectedClass* m_pProbeClass;
    Lumen3D::CArgumentArray m_Captured;
    Lumen3D::Strong<Lumen3D::CArgument> m_pGive;
    std::vector<STimer> m_Timers;
    Lumen3D::CResource* m_pLastResource = nullptr;
    int32_t m_iCounter = 0;

protected:
    /// Drops every script value the test kept, before the binding that made them goes.
    void ReleaseScriptValues()
    {
        m_Timers.clear();
        m_Captured.Clear();
        m_pGive = nullptr;
    }

    static bool ReturnThing(Lumen3D::CNativeState* pState, Lumen3D::ReflectedClass* pClass, const char* szName)
    {
        auto* pThing = new CThing(pClass);
        pThing->m_strName = szName;
        pState->m_RVal.AddObject(pThing);
        pThing->Release();
        return true;
    }
    static CThing* This(Lumen3D::CNativeState* pState, Lumen3D::ReflectedClass* pClass)
    {
        Lumen3D::CBaseObject* pThis;
        return pState->GetThis(pClass, &pThis) ? static_cast<CThing*>(pThis) : nullptr;
    }

private:
    static CScriptTestApi* Api(void* pUserData) { return static_cast<CScriptTestApi*>(pUserData); }

    static bool FunctionCapture(Lumen3D::CNativeState* pState, int iArgumentCount, void* pUserData)
    {
        Lumen3D::CArgumentArray& Captured = Api(pUserData)->m_Captured;
        Captured.Clear();
        for (int i = 0; i < iArgumentCount; ++i)
            Captured.Add(pState->GetArgument(i));
        return true;
    }
    static bool FunctionGive(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        if (Lumen3D::CArgument* pValue = Api(pUserData)->m_pGive.Get())
            pState->m_RVal.Add(pValue);
        return true;
    }
    static bool FunctionFail(Lumen3D::CNativeState* pState, int, void*)
    {
        const char* szMessage;
        if (!pState->CheckString(0, szMessage))
            return false;
        return pState->Error("%s", szMessage);
    }
    // call (function, arguments...): the function's first result; an error when the call failed.
    static bool FunctionCall(Lumen3D::CNativeState* pState, int iArgumentCount, void*)
    {
        Lumen3D::CFunction* pFunction = pState->CheckFunction(0);
        if (pFunction == nullptr)
            return false;
        Lumen3D::CArgumentArray Arguments;
        for (int i = 1; i < iArgumentCount; ++i)
            Arguments.Add(pState->GetArgument(i));
        Lumen3D::CReturnValue Results;
        if (!pFunction->Call(Arguments, &Results))
            return pState->Error("call failed");
        if (Results.Get(0))
            pState->m_RVal.Add(Results.Get(0));
        return true;
    }
    static bool FunctionResource(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        Api(pUserData)->m_pLastResource = pState->m_pResource;
        return true;
    }
    static bool FunctionGetCounter(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        pState->m_RVal.AddNumber(Api(pUserData)->m_iCounter);
        return true;
    }
    static bool FunctionSetCounter(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        return pState->CheckNumber(0, Api(pUserData)->m_iCounter);
    }
    static bool FunctionSetTimeout(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        Lumen3D::CFunction* pFunction = pState->CheckFunction(0);
        uint32_t uiDelay;
        if (pFunction == nullptr || !pState->CheckNumber(1, uiDelay))
            return false;
        auto pArguments = Lumen3D::Strong<Lumen3D::CArgumentArray>::Adopt(new Lumen3D::CArgumentArray());
        for (int i = 2; i < pState->GetArgumentCount(); ++i)
            pArguments->Add(pState->GetArgument(i));
        Api(pUserData)->m_Timers.push_back({pFunction, uiDelay, pArguments});
        return true;
    }
    static bool FunctionNewThing(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        return ReturnThing(pState, Api(pUserData)->m_pThingClass, "thing");
    }
    static bool FunctionNewProbe(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        return ReturnThing(pState, Api(pUserData)->m_pProbeClass, "thing");
    }
    static bool FunctionGetName(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        CThing* pThing = This(pState, Api(pUserData)->m_pThingClass);
        if (pThing == nullptr)
            return false;
        pState->m_RVal.AddString(pThing->m_strName.c_str());
        return true;
    }
    static bool FunctionSetName(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        CThing* pThing = This(pState, Api(pUserData)->m_pThingClass);
        const char* szName;
        if (pThing == nullptr || !pState->CheckString(0, szName))
            return false;
        pThing->m_strName = szName;
        return true;
    }
    static bool FunctionDescribe(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        CThing* pThing = This(pState, Api(pUserData)->m_pThingClass);
        if (pThing == nullptr)
            return false;
        pState->m_RVal.AddString(("Thing " + pThing->m_strName).c_str());
        return true;
    }
    static bool FunctionGetId(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        CThing* pThing = This(pState, Api(pUserData)->m_pProbeClass);
        if (pThing == nullptr)
            return false;
        pState->m_RVal.AddNumber(pThing->m_iId);
        return true;
    }
    static bool FunctionAdd(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        CThing* pThing = This(pState, Api(pUserData)->m_pProbeClass);
        int32_t iValue;
        if (pThing == nullptr || !pState->CheckNumber(0, iValue))
            return false;
        pThing->m_iId += iValue;
        pState->m_RVal.AddNumber(pThing->m_iId);
        return true;
    }
};

/// The test API published into one binding, with the host's own environment.
template <typename TBinding> class TScriptTestHost : public CScriptTestApi
{
public:
    explicit TScriptTestHost(const char* szDefaultChunk) : m_szDefaultChunk(szDefaultChunk) {}
    ~TScriptTestHost() { Close(); }

    Lumen3D::Strong<Lumen3D::CScriptEnvironment> NewEnvironment(const char* szName = "test")
    {
        return Lumen3D::Strong<Lumen3D::CScriptEnvironment>::Adopt(m_pBinding->CreateEnvironment(szName));
    }

    /// Runs a script in the environment (the host's own by default) under the chunk name.
    bool Run(std::string_view Code, const char* szChunkName = nullptr,
             Lumen3D::CScriptEnvironment* pEnvironment = nullptr)
    {
        auto pStream =
            Lumen3D::Strong<Lumen3D::CMemoryStream>::Adopt(new Lumen3D::CMemoryStream(Code.data(), Code.size()));
        return (pEnvironment ? pEnvironment : m_pEnvironment.Get())
            ->DoFile(pStream.Get(), szChunkName ? szChunkName : m_szDefaultChunk);
    }

    /// Runs a script and answers the first value it captured (null when it failed or captured none).
    const Lumen3D::CArgument* Evaluate(const std::string& strExpression)
    {
        m_Captured.Clear();
        if (!Run("test.capture(" + strExpression + ")"))
            return nullptr;
        return m_Captured.Get(0);
    }

    std::unique_ptr<TBinding> m_pBinding;
    Lumen3D::Strong<Lumen3D::CScriptEnvironment> m_pEnvironment;

protected:
    /// Publishes everything registered so far into a new binding and opens the host's environment.
    void Open()
    {
        m_pBinding = std::make_unique<TBinding>(&m_Scripting);
        EXPECT_TRUE(m_pBinding->DefineClasses());
        m_pEnvironment = NewEnvironment();
    }
    /// Drops the test's script values, then the environment, then the binding.
    void Close()
    {
        ReleaseScriptValues();
        m_pEnvironment = nullptr;
        m_pBinding.reset();
    }

private:
    const char* m_szDefaultChunk;
};

} // namespace LumenTest
