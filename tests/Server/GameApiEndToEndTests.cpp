// The game's script interface driven by a Lua resource in a server built in
// this process, with two game clients on loopback: spawned players reach both
// clients, a vehicle a script creates and then destroys appears and goes on
// both, a map's vehicles and pickups live as long as their resource, and the
// natives refuse bad arguments with the call state's messages.
#include "ElementLists.h"
#include "Engine/Core/Error.h"
#include "Engine/Core/Lockable.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Scripting/Resource.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GTAServer.h"
#include "Support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

// Players stand near the origin, so everything the script or the map places there streams in to both.
const char* const GAME_SCRIPT = R"(
addCommandHandler("spawn", function(command, parameters, client)
    for i, c in ipairs(getClients()) do
        spawnPlayer(c, {i * 2.0, 0.0, 0.0}, 0.0, 0)
    end
end)
addCommandHandler("car", function(command, parameters, client)
    car = gta.createVehicle(130, {10.0, 0.0, 0.0})
end)
addCommandHandler("wreck", function(command, parameters, client)
    print("wrecked " .. tostring(destroyElement(car)))
end)
)";

class GameApiEndToEnd : public ::testing::Test
{
protected:
    /// Starts the server with the resource "mode" (the game script and, when given, a map) and joins two clients.
    void StartWith(const std::string& strMap = "")
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();
        const CTempDirectory& Dir = m_pHost->Dir();
        std::string strMeta = "<meta>";
        if (!strMap.empty())
        {
            Dir.WriteFile("resources/mode/world.map", strMap);
            strMeta += "<map src=\"world.map\" type=\"server\"/>";
        }
        strMeta += "<script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>";
        Dir.WriteFile("resources/mode/meta.xml", strMeta);
        Dir.WriteFile("resources/mode/main.lua", GAME_SCRIPT);
        ASSERT_TRUE(m_pHost->Start("<streaminterval>500</streaminterval><resources><resource src=\"mode\"/>"
                                   "</resources>"));
        tConnectFields Fields;
        Fields.m_strName = "First";
        ASSERT_TRUE(m_First.Join(m_pHost->GetPort(), Fields));
        Fields.m_strName = "Second";
        ASSERT_TRUE(m_Second.Join(m_pHost->GetPort(), Fields));
    }

    void TearDown() override { m_pHost.reset(); }

    void Command(const char* szLine)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        m_pServer->GetCommandHandlers().ConsoleCommandOnly(szLine, nullptr, true);
    }

    /// The ids of the registered elements of a type, in registry order.
    std::vector<int32_t> IdsOf(int32_t iType)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        std::vector<int32_t> Ids;
        m_pServer->GetObjectMgr()->ForEachObject(iType,
                                                 [&Ids](CNetObject* pObject) { Ids.push_back(pObject->GetId()); });
        return Ids;
    }

    int32_t PlayerIdOf(const CGameClient& Client)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObject* pPlayer = m_pServer->GetMachines().Get(Client.m_iIndex)->GetPlayer();
        return pPlayer ? pPlayer->GetId() : INVALID_NETWORK_ID;
    }

    bool LogContains(const char* szText)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        return m_Log.Contains(szText);
    }

    CLogCapture m_Log;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    CGameClient m_First, m_Second;
};

/// Packet 26 (count, client index, player id): the player id, and the index through the argument.
int32_t ReadPlayerAnnouncement(const tReceivedPacket& Packet, int32_t& iIndex)
{
    CMemoryStream Body(Packet.m_Body.data(), Packet.m_Body.size());
    CBinaryReader Reader(&Body);
    uint16_t usCount = 0;
    int32_t iPlayer = INVALID_NETWORK_ID;
    iIndex = INVALID_CLIENT_ID;
    if (!Reader.ReadUInt16(usCount) || !Reader.ReadInt32(iIndex) || !Reader.ReadInt32(iPlayer))
        return INVALID_NETWORK_ID;
    return iPlayer;
}

} // namespace

TEST_F(GameApiEndToEnd, SpawnedPlayersReachTheirOwnClientAtOnceAndTheOtherWithStreaming)
{
    StartWith();
    Command("spawn");
    int32_t iFirst = PlayerIdOf(m_First), iSecond = PlayerIdOf(m_Second);
    ASSERT_NE(iFirst, INVALID_NETWORK_ID);
    ASSERT_NE(iSecond, INVALID_NETWORK_ID);
    tReceivedPacket Record;
    ASSERT_TRUE(m_First.m_Net.WaitForPacket(PACKET_ELEMENT_CREATE, WAIT_MS, &Record));
    EXPECT_EQ(IdsIn(Record), std::set<int32_t>{iFirst}) << "its own player comes at once, alone";
    // Joining announced no player (-1); spawning announces the new one.
    tReceivedPacket Yours;
    int32_t iAnnounced = INVALID_NETWORK_ID;
    while (iAnnounced != iFirst && m_First.m_Net.WaitForPacket(PACKET_YOUR_PLAYER, WAIT_MS, &Yours))
    {
        ASSERT_EQ(Yours.m_Body.size(), 4u);
        memcpy(&iAnnounced, Yours.m_Body.data(), 4);
    }
    EXPECT_EQ(iAnnounced, iFirst);

    // Everyone hears whose player it is (packet 26), then the streaming pass brings it to the other client.
    tReceivedPacket Announcement;
    bool bHeard = false;
    while (!bHeard && m_Second.m_Net.WaitForPacket(PACKET_CLIENT_PLAYER, WAIT_MS, &Announcement))
    {
        int32_t iIndex;
        bHeard = ReadPlayerAnnouncement(Announcement, iIndex) == iFirst && iIndex == m_First.m_iIndex;
    }
    EXPECT_TRUE(bHeard);
    EXPECT_TRUE(WaitForElement(m_Second, PACKET_ELEMENT_CREATE, iFirst));
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_CREATE, iSecond));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObject* pPlayer = m_pServer->GetObjectMgr()->GetObjectFromId(iFirst);
        ASSERT_NE(pPlayer, nullptr);
        EXPECT_EQ(pPlayer->GetType(), ELEMENT_PLAYER);
        EXPECT_EQ(pPlayer->GetSyncer(), m_pServer->GetMachines().Get(m_First.m_iIndex));
        EXPECT_TRUE(pPlayer->HasFlag(NETOBJECT_FORCED_SYNCER));
    }

    // Spawning again replaces the player: the old one is deleted everywhere before the new one arrives.
    Command("spawn");
    int32_t iRespawned = PlayerIdOf(m_First);
    EXPECT_NE(iRespawned, iFirst);
    EXPECT_TRUE(WaitForElement(m_Second, PACKET_ELEMENT_DELETE, iFirst));
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_CREATE, iRespawned));
    EXPECT_EQ(IdsOf(ELEMENT_PLAYER).size(), 2u);
}

TEST_F(GameApiEndToEnd, AScriptVehicleReachesBothNearClientsAndItsDestructionDeletesItOnBoth)
{
    StartWith();
    Command("spawn");
    Command("car");
    std::vector<int32_t> Vehicles = IdsOf(ELEMENT_VEHICLE);
    ASSERT_EQ(Vehicles.size(), 1u);
    int32_t iCar = Vehicles[0];
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_CREATE, iCar));
    EXPECT_TRUE(WaitForElement(m_Second, PACKET_ELEMENT_CREATE, iCar));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObject* pCar = m_pServer->GetObjectMgr()->GetObjectFromId(iCar);
        ASSERT_NE(pCar, nullptr);
        ASSERT_NE(pCar->GetResource(), nullptr);
        EXPECT_EQ(static_cast<CResource*>(pCar->GetResource())->m_strName, "mode");
    }

    Command("wreck");
    EXPECT_TRUE(LogContains("wrecked true"));
    EXPECT_TRUE(WaitForElement(m_First, PACKET_ELEMENT_DELETE, iCar));
    EXPECT_TRUE(WaitForElement(m_Second, PACKET_ELEMENT_DELETE, iCar));
    EXPECT_TRUE(IdsOf(ELEMENT_VEHICLE).empty());
}

TEST_F(GameApiEndToEnd, AMapsVehiclesAndPickupsLiveAsLongAsTheirResource)
{
    StartWith(R"(<map>
    <Vehicle model="130" posX="6" y="1.5" rotZ="90"/>
    <pickup model="1240" x="3" posY="-2" z="0.5"/>
    <object model="700" posX="4"/>
    <marker posX="5"/>
</map>)");
    std::vector<int32_t> Vehicles = IdsOf(ELEMENT_VEHICLE), Pickups = IdsOf(ELEMENT_PICKUP);
    ASSERT_EQ(Vehicles.size(), 1u);
    ASSERT_EQ(Pickups.size(), 1u);
    EXPECT_TRUE(IdsOf(ELEMENT_OBJECT).empty()) << "the server makes only vehicles and pickups of a map";
    EXPECT_TRUE(IdsOf(ELEMENT_MARKER).empty());
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        auto* pVehicle = static_cast<CServerVehicle*>(m_pServer->GetObjectMgr()->GetObjectFromId(Vehicles[0]));
        CVector3D vecPosition;
        ASSERT_TRUE(pVehicle->GetPosition(vecPosition));
        EXPECT_EQ(vecPosition, (CVector3D{6.0f, 1.5f, 0.0f}));
        EXPECT_NEAR(pVehicle->GetHeading(), std::numbers::pi / 2, 1e-5);
        EXPECT_EQ(pVehicle->m_iModelIndex, 130);
        // Its colours are one of the model's combinations in the game's table.
        bool bFromTable = false;
        for (const CVehicleColours::Definition& Definition :
             const_cast<CVehicleColours&>(m_pServer->GetVehicleColours()).FindDefinitions(130))
        {
            bFromTable |= Definition.m_uiColours[0] == pVehicle->m_aucColours[0] &&
                          Definition.m_uiColours[1] == pVehicle->m_aucColours[1];
        }
        EXPECT_TRUE(bFromTable);
        auto* pPickup = static_cast<CServerPickup*>(m_pServer->GetObjectMgr()->GetObjectFromId(Pickups[0]));
        EXPECT_EQ(pPickup->m_vecPosition, (CVector3D{3.0f, -2.0f, 0.5f}));
        EXPECT_EQ(pPickup->m_iModel, 1240);
        EXPECT_EQ(pPickup->m_ucPickupType, 2);
    }

    Command("spawn");
    for (CGameClient* pClient : {&m_First, &m_Second})
    {
        EXPECT_TRUE(WaitForElement(*pClient, PACKET_ELEMENT_CREATE, Vehicles[0]));
        EXPECT_TRUE(WaitForElement(*pClient, PACKET_ELEMENT_CREATE, Pickups[0]));
    }
    Command("stop mode");
    for (CGameClient* pClient : {&m_First, &m_Second})
    {
        EXPECT_TRUE(WaitForElement(*pClient, PACKET_ELEMENT_DELETE, Vehicles[0]));
        EXPECT_TRUE(WaitForElement(*pClient, PACKET_ELEMENT_DELETE, Pickups[0]));
    }
    EXPECT_TRUE(IdsOf(ELEMENT_VEHICLE).empty());
    EXPECT_TRUE(IdsOf(ELEMENT_PICKUP).empty());
    EXPECT_EQ(IdsOf(ELEMENT_PLAYER).size(), 2u) << "spawned players belong to no resource";
}
