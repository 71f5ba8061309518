// The game's natives called through the server's own reflection tree with a
// call state, as a binding calls them: bad arguments and a wrong `this` end
// the call with the call state's messages and create nothing, and the
// elements the factory makes answer to their script classes.
#include "Engine/Core/Error.h"
#include "Engine/Core/Lockable.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "InProcessServer.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GTAServer.h"
#include "Support/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using tFill = std::function<void(CArgumentArray&)>;

// Each test starts its own in-process server, with the log captured into m_Log.
class GameNatives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();
        ASSERT_TRUE(m_pHost->Start());
        // Every lookup in Call and ClassOf starts from this root reflection namespace.
        m_pRoot = m_pServer->GetResourceMgr()->GetScripting()->GetRoot();
    }

    /// Calls "gta.name", "name" (root), "Class:method" or "Class.property=" (setter) and returns "ok" or the error.
    std::string Call(const std::string& strWhat, const tFill& Fill, CBaseObject* pThis = nullptr)
    {
        // The reflection tree and the server's objects are used under the server's main lock.
        CLockGuard Lock(m_pServer->GetMainLock());
        ReflectedNamespace* pGame = m_pRoot->FindNamespace("gta");
        const ScriptFunction* pFunction = nullptr;
        void* pUserData = nullptr;
        // "Class:method": the text before the colon names the class, the text after it names the
        // method.
        if (size_t uiColon = strWhat.find(':'); uiColon != std::string::npos)
        {
            ReflectedFunction* pMethod = ClassOf(strWhat.substr(0, uiColon))->GetFunction(strWhat.substr(uiColon + 1));
            pFunction = &pMethod->m_Function;
            pUserData = pMethod->m_pUserData;
        }
        else if (strWhat.ends_with("="))
        {
            size_t uiDot = strWhat.find('.');
            ReflectedProperty* pProperty =
                ClassOf(strWhat.substr(0, uiDot))->GetProperty(strWhat.substr(uiDot + 1, strWhat.size() - uiDot - 2));
            pFunction = &pProperty->m_Setter;
            pUserData = pProperty->m_pUserData;
        }
        else
        {
            bool bGame = strWhat.starts_with("gta.");
            // A "gta." prefix looks in the game namespace with those four characters dropped; any
            // other name looks in the root.
            ReflectedFunction* pReflected = (bGame ? pGame : m_pRoot)->FindFunction(strWhat.substr(bGame ? 4 : 0));
            pFunction = &pReflected->m_Function;
            pUserData = pReflected->m_pUserData;
        }
        auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
        Fill(*pArguments);
        // The call state carries the scripting, the arguments and the `this` object, in the same
        // way a binding would pass them.
        CNativeState State(m_pServer->GetResourceMgr()->GetScripting(), nullptr, pArguments.Get(), pThis);
        // The argument count is passed along with the state; a false result leaves its message in
        // the last error text, which is returned.
        if (pFunction->Call(&State, static_cast<int>(pArguments->GetCount()), pUserData))
            return "ok";
        return GetLastErrorText();
    }

    // The game namespace is searched first, so a game class hides a root class of the same name.
    ReflectedClass* ClassOf(const std::string& strName)
    {
        ReflectedClass* pClass = m_pRoot->FindNamespace("gta")->FindClass(strName);
        return pClass ? pClass : m_pRoot->FindClass(strName);
    }

    size_t ElementCount()
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Counted under the lock, because the server's object manager is shared with its own
        // threads.
        return m_pServer->GetObjectMgr()->GetObjectCount();
    }

    CLogCapture m_Log;
    std::unique_ptr<CInProcessServer> m_pHost;
    // Taken from m_pHost in SetUp and used only while the host exists.
    ROZOVizova* m_pServer = nullptr;
    ReflectedNamespace* m_pRoot = nullptr;
};

} // namespace

TEST_F(GameNatives, BadArgumentsEndTheCallWithTheCallStatesMessageAndCreateNothing)
{
    // The console's local machine is an object, but neither a Client nor an Element, as the errors
    // below show.
    CNetMachine* pConsole = m_pServer->GetMachines().GetLocalMachine();
    struct tCase
    {
        const char* m_szFunction;
        tFill m_Fill;
        const char* m_szError;
    };
    // Each call stops at the first bad argument, numbered from 1. createVehicle with 130 and
    // "here" passes argument 1 and fails on argument 2. createPickup's arguments all pass, and it
    // fails on the pickup type.
    const tCase Cases[] = {
        {"gta.createVehicle", [](CArgumentArray& A) { A.AddString("car"); }, "Expected integer for argument 1"},
        {"gta.createVehicle", [](CArgumentArray& A) { A.AddNumber(130), A.AddString("here"); },
         "Expected Vector3D for argument 2"},
        {"gta.createPed", [](CArgumentArray&) {}, "Expected integer for argument 1"},
        {"gta.createBlip", [](CArgumentArray& A) { A.AddNumber(3); }, "Expected Vector3D for argument 2"},
        {"gta.createBlip", [](CArgumentArray& A) { A.AddNumber(3), A.AddVector3D({}), A.AddBoolean(true); },
         "Expected integer for argument 3"},
        {"gta.createBlipAttachedTo", [](CArgumentArray& A) { A.AddNull(), A.AddNumber(3); },
         "Expected Element for argument 1"},
        {"gta.createPickup", [](CArgumentArray& A) { A.AddNumber(1240), A.AddVector3D({}), A.AddNumber(0); },
         "Pickup type 0 is invalid"},
        {"gta.createSphere", [](CArgumentArray& A) { A.AddVector3D({}), A.AddString("big"); },
         "Expected number for argument 2"},
        {"gta.createDummyElement", [](CArgumentArray& A) { A.AddNumber(1); }, "Expected Vector3D for argument 1"},
        {"spawnPlayer", [](CArgumentArray& A) { A.AddNumber(0), A.AddVector3D({}); }, "Expected Client for argument 1"},
        {"spawnPlayer", [pConsole](CArgumentArray& A) { A.AddObject(pConsole), A.AddVector3D({}); },
         "Expected Client for argument 1"},
        {"gta.fadeCamera", [pConsole](CArgumentArray& A) { A.AddObject(pConsole), A.AddNumber(1); },
         "Expected boolean for argument 2"},
        {"destroyElement", [pConsole](CArgumentArray& A) { A.AddObject(pConsole); }, "Expected Element for argument 1"},
        {"registerNetObject", [](CArgumentArray&) {}, "Expected Element for argument 1"},
        {"getElementFromId", [](CArgumentArray& A) { A.AddString("7"); }, "Expected integer for argument 1"},
        {"getElementsByType", [](CArgumentArray& A) { A.AddBoolean(true); }, "Expected integer for argument 1"},
        {"getElementFromName", [](CArgumentArray& A) { A.AddNumber(7); }, "Expected string for argument 1"},
    };
    for (const tCase& Case : Cases)
        EXPECT_EQ(Call(Case.m_szFunction, Case.m_Fill), Case.m_szError) << Case.m_szFunction;
    // After every failed call, no element exists, so a call that fails creates nothing, even one
    // that failed after reading all its arguments.
    EXPECT_EQ(ElementCount(), 0u);
}

TEST_F(GameNatives, MembersRefuseTheWrongThisAndValuesOutOfRange)
{
    Strong<CNetObject> pVehicle, pPickup;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Created but not registered; that is enough for the members to run against them.
        pVehicle = Strong<CNetObject>::Adopt(m_pServer->GetObjectMgr()->Create(ELEMENT_VEHICLE));
        pPickup = Strong<CNetObject>::Adopt(m_pServer->GetObjectMgr()->Create(ELEMENT_PICKUP));
        // The vehicle answers to the Vehicle class, which derives from Element, so Element members
        // accept it as `this`.
        ASSERT_EQ(pVehicle->GetReflectedClass(), ClassOf("Vehicle"));
        ASSERT_TRUE(pVehicle->GetReflectedClass()->IsA(ClassOf("Element")));
    }
    struct tCase
    {
        const char* m_szMember;
        CBaseObject* m_pThis;
        tFill m_Fill;
        const char* m_szError;
    };
    // Lock status 7 is refused and 6 accepted; the final check reads the stored 6 back. The setter
    // of "parent" refuses to make the vehicle its own ancestor, and a null `this` gets its own
    // message.
    const tCase Cases[] = {
        {"Vehicle.lockedStatus=", pVehicle.Get(), [](CArgumentArray& A) { A.AddNumber(7); },
         "invalid vehicle lock status"},
        {"Vehicle.lockedStatus=", pVehicle.Get(), [](CArgumentArray& A) { A.AddNumber(6); }, "ok"},
        {"Vehicle:fix", pPickup.Get(), [](CArgumentArray&) {}, "Vehicle expected for 'this'"},
        {"Vehicle:setColours", pVehicle.Get(), [](CArgumentArray& A) { A.AddNumber(1); },
         "Expected integer for argument 2"},
        {"Ped:giveWeapon", pVehicle.Get(), [](CArgumentArray& A) { A.AddNumber(1), A.AddNumber(2); },
         "Ped expected for 'this'"},
        {"Element:setRotation", pPickup.Get(), [](CArgumentArray& A) { A.AddVector3D({}); },
         "Unable to set the rotation"},
        {"Element:setData", pVehicle.Get(), [](CArgumentArray& A) { A.AddString("key"); },
         "Expected value for argument 2"},
        {"Element.parent=", pVehicle.Get(), [&pVehicle](CArgumentArray& A) { A.AddObject(pVehicle.Get()); },
         "Cannot make an element its own ancestor"},
        {"Element:isType", nullptr, [](CArgumentArray& A) { A.AddNumber(2); }, "'this' is null"},
    };
    for (const tCase& Case : Cases)
        EXPECT_EQ(Call(Case.m_szMember, Case.m_Fill, Case.m_pThis), Case.m_szError) << Case.m_szMember;
    CLockGuard Lock(m_pServer->GetMainLock());
    // The member set through the reflection tree is read straight off the server's vehicle.
    EXPECT_EQ(static_cast<CServerVehicle*>(pVehicle.Get())->m_uiLockedStatus, 6u);
}

TEST_F(GameNatives, AFlagsViewFollowsItsElementLiveAndFailsOnceTheElementIsGone)
{
    Strong<CNetObject> pVehicle;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        pVehicle = Strong<CNetObject>::Adopt(m_pServer->GetObjectMgr()->Create(ELEMENT_VEHICLE));
        // Registered this time, so that destroyElement below has an element to remove.
        ASSERT_TRUE(m_pServer->GetObjectMgr()->RegisterNetObject(pVehicle.Get()));
    }
    Strong<CBaseObject> pFlags;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        ReflectedProperty* pProperty = ClassOf("Element")->GetProperty("netFlags");
        CNativeState State(m_pServer->GetResourceMgr()->GetScripting(), nullptr, nullptr, pVehicle.Get());
        // The getter is called with no arguments and the vehicle as `this`.
        ASSERT_TRUE(pProperty->m_Getter.Call(&State, 0, pProperty->m_pUserData));
        // ToObject yields null unless the returned value is a NetObjectFlags, which the next
        // ASSERT catches.
        pFlags = State.GetReturnArgument()->ToObject(ClassOf("NetObjectFlags"));
        ASSERT_TRUE(pFlags);
    }
    auto SetFlag = [this, &pFlags](const char* szName, bool bValue)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        ReflectedProperty* pProperty = ClassOf("NetObjectFlags")->GetProperty(szName);
        // A property without a setter is reported as "read-only" rather than called.
        if (!pProperty->m_Setter.IsSet())
            return std::string("read-only");
        auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
        pArguments->AddBoolean(bValue);
        CNativeState State(m_pServer->GetResourceMgr()->GetScripting(), nullptr, pArguments.Get(), pFlags.Get());
        return pProperty->m_Setter.Call(&State, 1, pProperty->m_pUserData) ? std::string("ok")
                                                                           : std::string(GetLastErrorText());
    };
    EXPECT_EQ(SetFlag("onAllDimensions", true), "ok");
    EXPECT_EQ(SetFlag("registered", false), "read-only");
    // A flag set through the view shows at once on the vehicle itself.
    EXPECT_TRUE(pVehicle->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS));
    // A root function taking no arguments succeeds through Call.
    EXPECT_EQ(Call("getVehicleCount", [](CArgumentArray&) {}), "ok");
    // pVehicle still holds its reference after this, yet the view below fails, so the view does
    // not keep the element alive.
    EXPECT_EQ(Call("destroyElement", [&pVehicle](CArgumentArray& A) { A.AddObject(pVehicle.Get()); }), "ok");
    EXPECT_EQ(SetFlag("onAllDimensions", false), "The element no longer exists") << "the view holds its element weakly";
}
