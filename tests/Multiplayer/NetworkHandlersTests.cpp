// The server's network event handlers on their own: who is called for an
// event, what removing does (by name, by resource, during a dispatch), the
// wire form of an event and what a body that does not read does.
#include "Engine/Core/Error.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ScriptWatchdog.h"
#include "Engine/Script/Scripting.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/MemoryStream.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Multiplayer/PacketIds.h"
#include "Multiplayer/PacketTable.h"
#include "Support/LogCapture.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// A script function that notes its calls as "tag:arg,arg" and can run something inside.
class CNoteFunction : public CFunction
{
public:
    // The log vector is shared with the fixture and must outlive this function; the destructor
    // writes "tag freed", so a test can see exactly when the handler list last let go of the
    // function.
    CNoteFunction(std::vector<std::string>* pCalls, std::string strTag) : m_pCalls(pCalls), m_strTag(strTag) {}
    ~CNoteFunction() override { m_pCalls->push_back(m_strTag + " freed"); }

    // Each argument is written followed by a comma: strings as they are, integers in decimal, any
    // other type by its type name. For example, tag "a" called with the integer 5 logs "a:5,". The
    // note is logged before m_fnInside runs, so anything the inner action logs comes after its
    // call's entry.
    bool Call(const CArgumentArray& Arguments, CReturnValue*) override
    {
        std::string strCall = m_strTag + ":";
        for (const CArgument* pValue : Arguments)
        {
            if (pValue->GetType() == ARGUMENT_STRING)
                strCall += static_cast<const CArgumentString*>(pValue)->GetString();
            else if (pValue->GetType() == ARGUMENT_INTEGER)
                strCall += std::to_string(static_cast<const CArgumentInteger*>(pValue)->m_Value);
            else
                strCall += GetArgumentTypeName(pValue->GetType());
            strCall += ",";
        }
        m_pCalls->push_back(strCall);
        if (m_fnInside)
            m_fnInside();
        return true;
    }

    // An optional action run during Call. Tests use it to change the handler list or read the
    // watchdog depth while a dispatch is in progress.
    std::function<void()> m_fnInside;

private:
    std::vector<std::string>* m_pCalls;
    std::string m_strTag;
};

// Gives four distinct addresses from a static array, used only as owner keys to tell resources
// apart; i must be 0 to 3.
CResource* ResourceTag(int i)
{
    static int s_aTags[4];
    return reinterpret_cast<CResource*>(&s_aTags[i]);
}

class NetworkHandlers : public ::testing::Test
{
protected:
    // Binds the natives, such as removeNetworkHandler and triggerNetworkEvent, into m_Scripting's
    // root, where CallNative finds them.
    NetworkHandlers() { RegisterNetworkHandlers(&m_Scripting, &m_Handlers); }

    // The test's own reference ends when this returns, so the function lives on only through what
    // AddHandler keeps; the returned pointer is valid only while the handler stays registered.
    CNoteFunction* Add(const char* szName, const char* szTag, CResource* pResource)
    {
        auto pFunction = Strong<CNoteFunction>::Adopt(new CNoteFunction(&m_Calls, szTag));
        m_Handlers.AddHandler(szName, pFunction.Get(), pResource);
        return pFunction.Get();
    }

    // Dispatches one integer with no client source, so a handler tagged "a" logs "a:5," for
    // Fire(name, 5).
    void Fire(const char* szName, int32_t iValue)
    {
        auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
        pArguments->AddNumber(iValue);
        m_Handlers.Dispatch(nullptr, szName, *pArguments);
    }

    /// Calls a native of the root namespace as the resource would.
    bool CallNative(const char* szName, CArgumentArray& Arguments, CResource* pResource, bool* pbResult = nullptr)
    {
        // The state carries the calling resource, which decides what the native may touch. The
        // boolean result is read only when the call succeeded and returned something.
        CNativeState State(&m_Scripting, pResource, &Arguments);
        bool bOk = m_Scripting.GetRoot()->FindFunction(szName)->Call(&State, static_cast<int>(Arguments.GetCount()));
        if (bOk && pbResult && State.GetReturnArgument())
            *pbResult = static_cast<CArgumentBoolean*>(State.GetReturnArgument())->m_bValue;
        return bOk;
    }

    // Members are destroyed in reverse order, so m_Handlers goes first and its functions'
    // destructors can still write to m_Calls.
    std::vector<std::string> m_Calls;
    CScripting m_Scripting;
    CNetworkHandlers m_Handlers;
};

// Drops the PACKET_HEADER_SIZE header so the test compares only the body bytes.
std::vector<uint8_t> Bytes(const Packet& Out)
{
    return std::vector<uint8_t>(Out.GetData() + PACKET_HEADER_SIZE, Out.GetData() + Out.GetSize());
}

} // namespace

// "Ping" and "PING" both match "ping" while "pong" does not, and the two calls come in the order
// the handlers were added.
TEST_F(NetworkHandlers, EveryHandlerOfANameIsCalledWhateverTheLetterCase)
{
    Add("Ping", "a", ResourceTag(0));
    Add("PING", "b", ResourceTag(1));
    Add("pong", "c", ResourceTag(0));
    Fire("ping", 5);
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"a:5,", "b:5,"}));
    EXPECT_EQ(m_Handlers.GetHandlerCount("pInG"), 2u);
}

TEST_F(NetworkHandlers, EveryHandlerRunsUnderTheRunawayScriptGuard)
{
    // A client's packet reaches script code: a loop there must be stoppable like any other call.
    std::vector<int> Depths;
    // Each handler records the watchdog depth inside its own call. A depth of 1 for both shows
    // each call is guarded on its own and left before the next, and 0 afterwards shows no guard is
    // left open.
    for (const char* szTag : {"a", "b"})
        Add("ping", szTag, nullptr)->m_fnInside = [&Depths] { Depths.push_back(CScriptWatchdog::GetDepth()); };
    CArgumentArray Values;
    Values.AddNumber(int32_t{1});
    EXPECT_EQ(m_Handlers.Dispatch(nullptr, "ping", Values), 2u);
    EXPECT_EQ(Depths, (std::vector<int>{1, 1}));
    EXPECT_EQ(CScriptWatchdog::GetDepth(), 0);
}

TEST_F(NetworkHandlers, RemovingByNameTouchesOnlyTheCallingResource)
{
    Add("ping", "a", ResourceTag(0));
    Add("ping", "b", ResourceTag(1));
    // Builds a fresh argument array for each call; the upper-case name also checks that removal
    // ignores letter case.
    auto Name = []
    {
        auto p = Strong<CArgumentArray>::Adopt(new CArgumentArray());
        p->AddString("PING");
        return p;
    };
    bool bRemoved = false;
    ASSERT_TRUE(CallNative("removeNetworkHandler", *Name(), ResourceTag(0), &bRemoved));
    EXPECT_TRUE(bRemoved);
    // The second removal returns false because only resource 1's handler is left, and "a freed"
    // comes before the next dispatch.
    ASSERT_TRUE(CallNative("removeNetworkHandler", *Name(), ResourceTag(0), &bRemoved));
    EXPECT_FALSE(bRemoved) << "nothing of that resource is left";
    Fire("ping", 1);
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"a freed", "b:1,"}));

    // Without a calling resource every handler of the name goes.
    Add("ping", "c", ResourceTag(2));
    // With no calling resource, both "b" and "c" go, whatever their owners.
    ASSERT_TRUE(CallNative("removeNetworkHandler", *Name(), nullptr, &bRemoved));
    EXPECT_TRUE(bRemoved);
    EXPECT_EQ(m_Handlers.GetHandlerCount("ping"), 0u);
}

TEST_F(NetworkHandlers, AStoppingResourceTakesAllItsHandlersAlong)
{
    Add("one", "a", ResourceTag(0));
    Add("two", "b", ResourceTag(0));
    Add("two", "c", ResourceTag(1));
    // RemoveOwner returns how many handlers it removed across all names: here "a" and "b", while
    // "c" under resource 1 stays.
    EXPECT_EQ(m_Handlers.RemoveOwner(ResourceTag(0)), 2u);
    Fire("one", 1);
    Fire("two", 2);
    std::sort(m_Calls.begin(), m_Calls.end()); // names are walked in key order
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"a freed", "b freed", "c:2,"}));
}

TEST_F(NetworkHandlers, AHandlerThatRemovesItselfFinishesItsCallAndIsNotCalledAgain)
{
    CNoteFunction* pSelf = Add("ping", "self", ResourceTag(0));
    Add("ping", "other", ResourceTag(1));
    // Removing itself mid-call: the expected log shows "self freed" only after its own call
    // returns, the dispatch still reaching "other", and the second Fire calling only "other".
    pSelf->m_fnInside = [this]
    {
        m_Handlers.RemoveHandlers("ping", ResourceTag(0));
        m_Calls.push_back("removed");
    };
    Fire("ping", 1);
    Fire("ping", 2);
    // Held for the length of its own call, then let go: never freed while it runs.
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"self:1,", "removed", "self freed", "other:1,", "other:2,"}));
}

TEST_F(NetworkHandlers, HandlersReceiveTheSourceFirstWhenTheServerAsksForIt)
{
    // With m_bPassSource set, the source is passed first: a client arrives as an object, logged by
    // its type name, and no client as null.
    m_Handlers.m_bPassSource = true;
    Add("ping", "a", nullptr);
    auto pClient = Strong<CNetMachine>::Adopt(new CNetMachine(nullptr));
    auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pArguments->AddString("x");
    pArguments->AddNumber(int32_t{2});
    m_Handlers.Dispatch(pClient.Get(), "ping", *pArguments);
    m_Handlers.Dispatch(nullptr, "ping", *pArguments);
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"a:instance,x,2,", "a:null,x,2,"}));
}

TEST_F(NetworkHandlers, AnEventIsItsNameThenTheValuesAfterTheTarget)
{
    auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pArguments->AddString("ignored");
    pArguments->AddNull();
    pArguments->AddNumber(int32_t{7});
    pArguments->AddString("hi");
    Packet Out(PACKET_NETWORK_EVENT);
    // Start index 2 skips "ignored" and the null. The body is a length-prefixed name, a count
    // byte, then each value as a type byte and its data: the int32 little-endian, the string
    // length-prefixed.
    ASSERT_TRUE(CNetworkHandlers::BuildPacket(Out, "Go", *pArguments, 2));
    // "Go", two values: integer 7, string "hi".
    EXPECT_EQ(Bytes(Out), (std::vector<uint8_t>{2, 'G', 'o', 2, 4, 7, 0, 0, 0, 2, 2, 'h', 'i'}));

    // An object has no wire form: the list stops there, the count still says two.
    auto pObjects = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pObjects->AddObject(Strong<CNetMachine>::Adopt(new CNetMachine(nullptr)).Get());
    pObjects->AddNumber(int32_t{1});
    Packet Stopped(PACKET_NETWORK_EVENT);
    // The object ends the value list and the integer after it is not written, yet the count byte
    // still says 2.
    ASSERT_TRUE(CNetworkHandlers::BuildPacket(Stopped, "e", *pObjects, 0));
    EXPECT_EQ(Bytes(Stopped), (std::vector<uint8_t>{1, 'e', 2, 7}));

    auto pMany = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    for (int i = 0; i < 256; ++i)
        pMany->AddNumber(i);
    Packet TooMany(PACKET_NETWORK_EVENT);
    // From index 0 there are 256 values, one more than a count byte can hold; from index 1 the 255
    // left fit.
    EXPECT_FALSE(CNetworkHandlers::BuildPacket(TooMany, "e", *pMany, 0)) << "the count is one byte";
    EXPECT_TRUE(CNetworkHandlers::BuildPacket(TooMany, "e", *pMany, 1));
}

TEST_F(NetworkHandlers, APacketFromAClientReachesTheHandlersOnlyWhenItReadsWhole)
{
    CLogCapture Log;
    CPacketTable Table;
    // A second registration of the same id fails, and the handler sits only at the verified stage.
    ASSERT_TRUE(m_Handlers.RegisterPackets(Table));
    EXPECT_FALSE(m_Handlers.RegisterPackets(Table)) << "one handler per id";
    ASSERT_NE(Table.Find(CLIENT_STAGE_VERIFIED, PACKET_NETWORK_EVENT), nullptr);
    EXPECT_EQ(Table.Find(CLIENT_STAGE_ADMITTED, PACKET_NETWORK_EVENT), nullptr);
    Add("ping", "a", nullptr);

    struct tCase
    {
        std::vector<uint8_t> m_Body;
        bool m_bReads;
        const char* szCall;
        const char* szLog;
    };
    // Each body is a name length, the name, a value count, then the values. "pIng" reaches "ping";
    // "pong" reads whole but has no handler; a count of 2 with one value, a short value, an
    // unaccepted type, a cut name and an empty body all fail to read.
    const tCase CASES[] = {
        {{4, 'p', 'I', 'n', 'g', 1, 4, 9, 0, 0, 0}, true, "a:9,", nullptr},
        {{4, 'p', 'o', 'n', 'g', 0}, true, nullptr, "Network event pong not bound serverside"},
        {{4, 'p', 'i', 'n', 'g', 2, 4, 9, 0, 0, 0},
         false,
         nullptr,
         "Failed to read network arguments for network event ping."},
        {{4, 'p', 'i', 'n', 'g', 1, 6, 1, 0, 0}, false, nullptr, nullptr}, // a short element id
        {{4, 'p', 'i', 'n', 'g', 1, 13}, false, nullptr, nullptr},         // a script engine's value
        {{4, 'p', 'i', 'n'}, false, nullptr, nullptr},
        {{}, false, nullptr, nullptr},
    };
    for (const tCase& Case : CASES)
    {
        m_Calls.clear();
        auto pBody = Strong<CMemoryStream>::Adopt(new CMemoryStream(Case.m_Body.data(), Case.m_Body.size()));
        CBinaryReader Reader(pBody.Get());
        // The result says whether the body read whole, not whether a handler was found, so the
        // "pong" case returns true with no call.
        EXPECT_EQ(m_Handlers.ReceivePacket(nullptr, nullptr, Reader), Case.m_bReads) << Case.m_Body.size();
        EXPECT_EQ(m_Calls, Case.szCall ? std::vector<std::string>{Case.szCall} : std::vector<std::string>{});
        if (Case.szLog)
        {
            EXPECT_TRUE(Log.Contains(Case.szLog)) << Case.szLog;
        }
    }
}

TEST_F(NetworkHandlers, TriggeringWithoutAClientClassTakesOnlyNull)
{
    auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pArguments->AddString("e");
    pArguments->AddObject(Strong<CNetMachine>::Adopt(new CNetMachine(nullptr)).Get());
    // An object that is not a Client is refused as the target with this error text, while null
    // passes the check.
    EXPECT_FALSE(CallNative("triggerNetworkEvent", *pArguments, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "Expected Client for argument 2");

    bool bSent = true;
    auto pNull = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pNull->AddString("e");
    pNull->AddNull();
    ASSERT_TRUE(CallNative("triggerNetworkEvent", *pNull, nullptr, &bSent));
    // The call succeeds but sends nothing, since no server was set on the handlers.
    EXPECT_FALSE(bSent) << "no network to send on";
}
