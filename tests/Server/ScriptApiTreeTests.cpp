// The whole script interface the server registers, walked by machine: every
// function, method, constructor and property called with arguments derived
// from its type string (too few, each of a wrong kind, too many, no `this`),
// expecting the call state's standard argument errors and nothing worse. A
// native whose checks disagree with its type string shows up here by name.
#include "Engine/Script/ScriptLibrary.h"
#include "Engine/Script/ScriptStream.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Scripting/XmlInterface.h"
#include "Server/BaseServer.h"
#include "Server/ServerNatives.h"
#include "Support/LogCapture.h"
#include "Support/ScriptTreeWalk.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

class ScriptApiTree : public ::testing::Test
{
protected:
    ScriptApiTree() : m_Server(&m_Log.GetContext())
    {
        m_Server.SetManager(std::make_unique<CManager>(&m_Log.GetContext(), true));
        RegisterLibraryFunctions(&m_Scripting);
        RegisterReflectionFunctions(&m_Scripting);
        RegisterLibraryClasses(&m_Scripting);
        m_Xml.RegisterFunctions(&m_Scripting);
        RegisterNetworkHandlers(&m_Scripting, &m_NetworkHandlers);
        RegisterServerFunctions(&m_Scripting, &m_Server);
        RegisterBanFunctions(&m_Scripting, &m_Server);
        m_NetworkHandlers.m_pClientClass = RegisterClientFunctions(&m_Scripting, &m_Server);
    }

    /// Instances of the classes whose constructors cannot make one from their type strings.
    Strong<CBaseObject> MakeThis(const ReflectedClass* pClass)
    {
        ReflectedNamespace* pRoot = m_Scripting.GetRoot();
        if (pClass->GetName() == "Client")
        {
            auto pClient = Strong<CNetMachine>::Adopt(new CNetMachine(m_Server.GetManager()));
            pClient->SetReflectedClass(const_cast<ReflectedClass*>(pClass));
            return Strong<CBaseObject>(pClient.Get());
        }
        if (pClass->GetName() == "Stream")
            return Strong<CBaseObject>::Adopt(new CScriptStream(Strong<Stream>::Adopt(new CUnlimitedStream()).Get(),
                                                                pRoot->GetWellKnownClass(WELLKNOWN_STREAM)));
        if (pClass->GetName() == "TextReader")
        {
            Strong<CBaseObject> pStream = MakeThis(pRoot->GetWellKnownClass(WELLKNOWN_STREAM));
            auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
            pArguments->AddObject(pStream.Get());
            CNativeState State(&m_Scripting, nullptr, pArguments.Get());
            if (!pClass->m_Constructor.Call(&State, 1, pClass->m_pConstructorUserData) || !State.GetReturnArgument())
                return nullptr;
            return Strong<CBaseObject>(static_cast<CArgumentObject*>(State.GetReturnArgument())->GetObject());
        }
        return nullptr;
    }

    CLogCapture m_Log;
    CScripting m_Scripting;
    CBaseServer m_Server;
    CXmlInterface m_Xml;
    CNetworkHandlers m_NetworkHandlers;
};

} // namespace

TEST_F(ScriptApiTree, EveryNativeChecksItsArgumentsAsItsTypeStringSays)
{
    CScriptTreeWalk Walk(&m_Scripting, [this](const ReflectedClass* pClass) { return MakeThis(pClass); });
    Walk.Walk(m_Scripting.GetRoot());

    // The trigger natives keep their published type string "sx*", though the values after
    // the target are of any kind: an object in the third place is a value, not a fault.
    const std::vector<std::string> ALLOWED = {
        "triggerNetworkEvent (a wrong 'x' at 3): succeeded",
        "triggerNetworkEventUnreliable (a wrong 'x' at 3): succeeded",
    };
    std::string strFaults;
    size_t uiAllowedSeen = 0;
    for (const std::string& strFault : Walk.m_Faults)
    {
        if (std::find(ALLOWED.begin(), ALLOWED.end(), strFault) != ALLOWED.end())
            ++uiAllowedSeen;
        else
            strFaults += strFault + "\n";
    }
    EXPECT_EQ(strFaults, "");
    EXPECT_EQ(uiAllowedSeen, ALLOWED.size()) << "an allowance no longer needed should go";

    // The walk reached every domain, not just the first namespace it met.
    for (const char* szPath : {"toColour", "reflection.clone", "Vec3.crossProduct", "Stream.readString",
                               "TextReader.readLine", "XmlElement.getIntegerAttribute", "XmlDocument.load",
                               "addNetworkHandler", "triggerNetworkEvent", "server.name", "server.banIP", "message",
                               "Client.setData", "Client.administrator", "getClient", "localClient"})
        EXPECT_NE(std::find(Walk.m_Walked.begin(), Walk.m_Walked.end(), szPath), Walk.m_Walked.end()) << szPath;
    EXPECT_GT(Walk.m_uiCalls, 500u);
    EXPECT_FALSE(m_Log.Contains("Assertion failed!")) << m_Log.GetText();
}

TEST_F(ScriptApiTree, TheWalkCatchesANativeThatDoesNotCheckWhatItsTypeStringPromises)
{
    // Claims a string and an integer, checks only the string, and accepts any 'this'.
    ReflectedNamespace Root("global");
    Root.RegisterFunction(
        "sloppy", "si",
        [](CNativeState* pState, int, void*)
        {
            const char* sz;
            return pState->CheckString(0, sz);
        },
        nullptr);
    ReflectedClass* pClass = Root.NewClass("Loose", nullptr);
    pClass->RegisterFunction(
        "method", "t", [](CNativeState*, int, void*) { return true; }, nullptr);
    Root.RegisterFunction(
        "badletters", "q", [](CNativeState*, int, void*) { return true; }, nullptr);

    CScriptTreeWalk Walk(&m_Scripting,
                         [pClass](const ReflectedClass* p)
                         {
                             auto pObject = Strong<CBaseObject>::Adopt(new CBaseObject());
                             pObject->SetReflectedClass(const_cast<ReflectedClass*>(p == pClass ? pClass : nullptr));
                             return pObject;
                         });
    Walk.Walk(&Root);
    std::vector<std::string> Expected = {
        "sloppy (only 1 arguments): succeeded",           "sloppy (a wrong 'i' at 2): succeeded",
        "badletters: type string \"q\" does not parse",   "Loose.method (no 'this'): succeeded",
        "Loose.method (a 'this' of no class): succeeded",
    };
    std::sort(Expected.begin(), Expected.end());
    std::sort(Walk.m_Faults.begin(), Walk.m_Faults.end());
    EXPECT_EQ(Walk.m_Faults, Expected);
}
