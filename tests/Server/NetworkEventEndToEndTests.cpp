// Network events over real ENet on loopback between a server built in this
// process and a game client: a map and an array travel from the client to a
// script handler (which learns the sending client) and from a script back to
// one client or to all, and a body that does not read never reaches a handler.
#include "Engine/Core/Lockable.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Server/GTAServer.h"
#include "Server/ServerNatives.h"
#include "Server/StartupFiles.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace Lumen3D;
using LumenTest::CInProcessServer;
using namespace LumenTest;

namespace
{

/// A script handler: keeps a copy of every argument list it is called with.
class CRecordingFunction : public CFunction
{
public:
    bool Call(const CArgumentArray& Arguments, CReturnValue*) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Calls.push_back(Strong<CArgumentArray>::Adopt(static_cast<CArgumentArray*>(Arguments.Clone())));
        return true;
    }

    /// The calls so far, waiting (generously) for at least uiCount.
    std::vector<Strong<CArgumentArray>> WaitForCalls(size_t uiCount)
    {
        for (int i = 0; i < 400; ++i)
        {
            {
                std::lock_guard<std::mutex> Lock(m_Mutex);
                if (m_Calls.size() >= uiCount)
                    return m_Calls;
            }
            usleep(50000);
        }
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Calls;
    }

private:
    std::mutex m_Mutex;
    std::vector<Strong<CArgumentArray>> m_Calls;
};

/// {"name": "Ann", "list": [1, 2.5, "three"]} and [true, {"k": 4}] as the two values of an event.
Strong<CArgumentArray> MapAndArray()
{
    auto pList = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pList->AddNumber(int32_t{1});
    pList->AddNumber(2.5f);
    pList->AddString("three");
    auto pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap());
    pMap->Set("name", new CArgumentString("Ann"));
    pMap->Set("list", pList.Detach());
    auto pInner = Strong<CArgumentMap>::Adopt(new CArgumentMap());
    pInner->Set("k", new CArgumentInteger(4));
    auto pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pArray->AddBoolean(true);
    pArray->Append(pInner.Detach());
    auto pValues = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    pValues->Append(pMap.Detach());
    pValues->Append(pArray.Detach());
    return pValues;
}

/// The values of MapAndArray from uiFirst on as text ("" when a value is missing or of another kind);
/// maps are looked up by key, since their order on the wire is not theirs to keep.
std::string Describe(const CArgumentArray& Values, size_t uiFirst)
{
    const CArgument* pMap = Values.Get(uiFirst);
    const CArgument* pArray = Values.Get(uiFirst + 1);
    if (Values.GetCount() != uiFirst + 2 || !pMap || pMap->GetType() != ARGUMENT_MAP || !pArray ||
        pArray->GetType() != ARGUMENT_ARRAY)
        return "";
    auto Text = [](const CArgument* pValue) -> std::string
    {
        if (pValue == nullptr)
            return "missing";
        switch (pValue->GetType())
        {
        case ARGUMENT_STRING:
            return static_cast<const CArgumentString*>(pValue)->GetString();
        case ARGUMENT_INTEGER:
            return std::to_string(static_cast<const CArgumentInteger*>(pValue)->m_Value);
        case ARGUMENT_FLOAT:
            return std::to_string(static_cast<const CArgumentFloat*>(pValue)->m_Value);
        case ARGUMENT_BOOLEAN:
            return static_cast<const CArgumentBoolean*>(pValue)->m_bValue ? "true" : "false";
        default:
            return GetArgumentTypeName(pValue->GetType());
        }
    };
    const auto* pMapValue = static_cast<const CArgumentMap*>(pMap);
    const auto* pArrayValue = static_cast<const CArgumentArray*>(pArray);
    std::string strText = "name=" + Text(pMapValue->Get("name")) + " list=";
    if (const CArgument* pList = pMapValue->Get("list"); pList && pList->GetType() == ARGUMENT_ARRAY)
        for (const CArgument* pItem : *static_cast<const CArgumentArray*>(pList))
            strText += Text(pItem) + ",";
    strText += " array=" + Text(pArrayValue->Get(0)) + ",";
    if (const CArgument* pInner = pArrayValue->Get(1); pInner && pInner->GetType() == ARGUMENT_MAP)
        strText += "k=" + Text(static_cast<const CArgumentMap*>(pInner)->Get("k"));
    return strText;
}

const char* const EXPECTED_VALUES = "name=Ann list=1,2.500000,three, array=true,k=4";

/// A client's network event packet: the name, then the values through the engine's codec.
class CEventPacket : public Packet
{
public:
    CEventPacket(const std::string& strName, const CArgumentArray& Values) : Packet(PACKET_NETWORK_EVENT)
    {
        CBinaryWriter(this).WriteString(strName);
        Values.Write(this);
    }
};

/// Waits for a network event at a client; its name and its values.
bool ReceiveEvent(CGameClient& Client, std::string& strName, Strong<CArgumentArray>& pValues)
{
    tReceivedPacket Event;
    if (!Client.m_Net.WaitForPacket(PACKET_NETWORK_EVENT, WAIT_MS, &Event))
        return false;
    auto pBody = Strong<CMemoryStream>::Adopt(new CMemoryStream(Event.m_Body.data(), Event.m_Body.size()));
    pValues = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    return CBinaryReader(pBody.Get()).ReadString(strName) && pValues->Read(pBody.Get());
}

class NetworkEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();

        // The server's resource manager registered the network handlers, their packet and the natives.
        m_pScripting = m_pServer->GetResourceMgr()->GetScripting();
        m_pHandlers = m_pServer->GetResourceMgr()->GetNetworkHandlers();
        m_pHandler = Strong<CRecordingFunction>::Adopt(new CRecordingFunction());
        m_pHandlers->AddHandler("onTest", m_pHandler.Get(), nullptr);

        ASSERT_TRUE(m_pHost->Start());
        m_usPort = m_pHost->GetPort();
    }

    void TearDown() override { m_pHost.reset(); }

    /// Calls a trigger native on the main thread's behalf: the event, a client index (-1: null), the values.
    bool Trigger(const char* szNative, const char* szName, int32_t iClient, const CArgumentArray& Values)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
        pArguments->AddString(szName);
        pArguments->AddObject(iClient < 0 ? nullptr : m_pServer->GetMachines().Get(iClient));
        for (const CArgument* pValue : Values)
            pArguments->Add(pValue);
        CNativeState State(m_pScripting, nullptr, pArguments.Get());
        return m_pScripting->GetRoot()->FindFunction(szNative)->Call(&State,
                                                                     static_cast<int>(pArguments->GetCount())) &&
               State.GetReturnArgument() && static_cast<CArgumentBoolean*>(State.GetReturnArgument())->m_bValue;
    }

    CLogCapture m_Log;
    CScripting* m_pScripting = nullptr;
    CNetworkHandlers* m_pHandlers = nullptr;
    Strong<CRecordingFunction> m_pHandler;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    uint16_t m_usPort = 0;
};

tConnectFields Named(const std::string& strName)
{
    tConnectFields Fields;
    Fields.m_strName = strName;
    return Fields;
}

} // namespace

TEST_F(NetworkEvents, AMapAndAnArrayReachTheHandlerAfterTheSendingClient)
{
    CGameClient Ann, Bob;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    ASSERT_TRUE(Bob.Join(m_usPort, Named("Bob")));
    Strong<CArgumentArray> pValues = MapAndArray();
    ASSERT_TRUE(Bob.Send(CEventPacket("ONTEST", *pValues)));

    std::vector<Strong<CArgumentArray>> Calls = m_pHandler->WaitForCalls(1);
    ASSERT_EQ(Calls.size(), 1u);
    ASSERT_EQ(Calls[0]->GetCount(), 3u);
    CLockGuard Lock(m_pServer->GetMainLock());
    EXPECT_EQ(static_cast<CArgumentObject*>(Calls[0]->Get(0))->GetObject(), m_pServer->GetMachines().Get(Bob.m_iIndex))
        << "the sender comes first";
    EXPECT_EQ(Describe(*Calls[0], 1), EXPECTED_VALUES) << "the values arrive as sent";
}

TEST_F(NetworkEvents, AScriptReachesOneClientOrEveryone)
{
    CGameClient Ann, Bob;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    ASSERT_TRUE(Bob.Join(m_usPort, Named("Bob")));
    CGameClient Late; // admitted, but still in the game file check
    ASSERT_TRUE(Late.Admit(m_usPort, Named("Late")));
    Strong<CArgumentArray> pValues = MapAndArray();

    ASSERT_TRUE(Trigger("triggerNetworkEvent", "toBob", Bob.m_iIndex, *pValues));
    ASSERT_TRUE(Trigger("triggerNetworkEventUnreliable", "toAll", -1, *pValues));

    std::string strName;
    Strong<CArgumentArray> pReceived;
    ASSERT_TRUE(ReceiveEvent(Bob, strName, pReceived));
    EXPECT_EQ(strName, "toBob");
    EXPECT_EQ(Describe(*pReceived, 0), EXPECTED_VALUES);
    ASSERT_TRUE(ReceiveEvent(Bob, strName, pReceived));
    EXPECT_EQ(strName, "toAll");

    ASSERT_TRUE(ReceiveEvent(Ann, strName, pReceived));
    EXPECT_EQ(strName, "toAll") << "Ann never got Bob's event";
    EXPECT_EQ(Describe(*pReceived, 0), EXPECTED_VALUES);
    ASSERT_TRUE(ReceiveEvent(Late, strName, pReceived));
    EXPECT_EQ(strName, "toAll") << "everyone connected, joined or not";
}

TEST_F(NetworkEvents, ABodyThatDoesNotReadOrAnUnboundNameReachesNoHandler)
{
    CGameClient Ann;
    ASSERT_TRUE(Ann.Join(m_usPort, Named("Ann")));
    Packet Truncated(PACKET_NETWORK_EVENT);
    CBinaryWriter Writer(&Truncated);
    Writer.WriteString("onTest");
    Writer.WriteUInt8(2); // two values announced, one sent
    Writer.WriteUInt8(ARGUMENT_INTEGER);
    Writer.WriteInt32(1);
    ASSERT_TRUE(Ann.Send(Truncated));
    auto pNone = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    ASSERT_TRUE(Ann.Send(CEventPacket("nobodyListens", *pNone)));
    ASSERT_TRUE(Ann.Send(CEventPacket("onTest", *pNone))); // sent last: once it arrives the others were handled

    std::vector<Strong<CArgumentArray>> Calls = m_pHandler->WaitForCalls(1);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0]->GetCount(), 1u) << "only the sender";
    EXPECT_TRUE(m_Log.Contains("Failed to read network arguments for network event onTest."));
    EXPECT_TRUE(m_Log.Contains("Network event nobodyListens not bound serverside"));
}
