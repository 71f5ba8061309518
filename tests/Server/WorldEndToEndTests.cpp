// The replicated world over real ENet on loopback, with the game server built
// in this process so the test can place elements as a script would: an element
// streams in to a near client and out when it moves away, a client in another
// dimension never gets it, and a stopping resource takes its elements along.
#include "ElementLists.h"
#include "Engine/Core/Lockable.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Scripting/Event.h"
#include "Scripting/EventHandler.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"
#include "Scripting/Resource.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GTAServer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// A handler bound to one element that prevents the default of its event, as a script's preventDefault does.
class CPreventingHandler : public CEventHandler
{
public:
    // Marks the event's default as prevented and ignores the arguments. The cast takes the event
    // to be a CCancellableEvent, which holds here because this handler is only ever added to
    // "OnElementStreamIn".
    void Execute(CEvent* pEvent, const char*, const CArgumentArray&) override
    {
        static_cast<CCancellableEvent*>(pEvent)->m_bDefaultPrevented = true;
    }
};

// Sets up one server and two clients standing at the origin, one in dimension 0 and one in
// dimension 1. Only the dimension separates them, so anything one gets and the other doesn't is
// down to the dimension check.
class WorldEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();
        // The negative checks below wait 1200 ms, which ReceivedWithin's comment counts as a few
        // streaming passes at this interval.
        ASSERT_TRUE(m_pHost->Start("<streaminterval>500</streaminterval>"));
        tConnectFields Fields;
        Fields.m_strName = "Near";
        ASSERT_TRUE(m_Near.Join(m_pHost->GetPort(), Fields));
        Fields.m_strName = "Elsewhere";
        ASSERT_TRUE(m_Elsewhere.Join(m_pHost->GetPort(), Fields));
        // Both stand at the origin, one of them in another dimension.
        m_pNearPlayer = Spawn(m_Near, 0);
        // Same position as Near, so any element near Near is also near this player, except that it
        // is in another dimension.
        m_pElsewherePlayer = Spawn(m_Elsewhere, 1);
    }

    void TearDown() override { m_pHost.reset(); }

    /// Gives a client a player at the origin in a dimension, as spawning does.
    Strong<CNetObject> Spawn(CGameClient& Client, int32_t iDimension)
    {
        // The server thread runs frames on its own, so object work is done under the main lock.
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
        Strong<CNetObject> pPlayer = Strong<CNetObject>::Adopt(pObjects->Create(ELEMENT_PLAYER));
        // The dimension is set before the player is registered, so no streaming pass can see it in
        // dimension 0 first.
        pPlayer->SetDimension(iDimension);
        EXPECT_TRUE(pObjects->RegisterNetObject(pPlayer.Get()));
        // Attaches the player to the client's machine, found by the client's index; streaming
        // range is judged from this player.
        m_pServer->GetMachines().Get(Client.m_iIndex)->SetPlayer(pPlayer.Get());
        return pPlayer;
    }

    // Registers a vehicle at a position, optionally owned by a resource. Position and owner are
    // set before registering, so the first streaming pass already sees both.
    Strong<CNetObject> AddVehicle(const CVector3D& vecPosition, CResource* pResource = nullptr)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
        Strong<CNetObject> pVehicle = Strong<CNetObject>::Adopt(pObjects->Create(ELEMENT_VEHICLE));
        pVehicle->SetPosition(vecPosition);
        pVehicle->SetResource(pResource);
        EXPECT_TRUE(pObjects->RegisterNetObject(pVehicle.Get()));
        return pVehicle;
    }

    // Delegates to the shared WaitForElement helper with the same client, packet id and element
    // id.
    static bool WaitFor(CGameClient& Client, uint32_t uiPacket, int32_t iId)
    {
        return WaitForElement(Client, uiPacket, iId);
    }

    /// Whether any list packet of the id named the element within the time (a few streaming passes).
    static bool ReceivedWithin(CGameClient& Client, uint32_t uiPacket, int32_t iId, uint32_t uiMs)
    {
        tReceivedPacket Packet;
        uint64_t uiDeadline = OS::GetMilliseconds() + uiMs;
        // Reads the clock once per turn and checks it in the condition, so uiDeadline - uiNow is
        // always positive and never underflows. Each wait is capped at the time left. A packet of
        // the right id that names other elements just goes round the loop again.
        for (uint64_t uiNow; (uiNow = OS::GetMilliseconds()) < uiDeadline;)
        {
            if (Client.m_Net.WaitForPacket(uiPacket, static_cast<uint32_t>(uiDeadline - uiNow), &Packet) &&
                IdsIn(Packet).count(iId))
                return true;
        }
        // Used for negative checks, so a pass always costs the whole uiMs.
        return false;
    }

    CLogCapture m_Log;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    CGameClient m_Near, m_Elsewhere;
    Strong<CNetObject> m_pNearPlayer, m_pElsewherePlayer;
};

} // namespace

TEST_F(WorldEndToEnd, AnElementStreamsInNearbyOutWhenItMovesAwayAndNeverToAnotherDimension)
{
    Strong<CNetObject> pCar = AddVehicle({20.0f, 0, 0});
    int32_t iCar = pCar->GetId();
    ASSERT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, iCar));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Elsewhere is in dimension 1, so Near is the only client that has the car and becomes its
        // syncer.
        EXPECT_EQ(pCar->GetSyncer(), m_pServer->GetMachines().Get(m_Near.m_iIndex)) << "the one client that has it";
        // 5000 units from the origin takes the car out of Near's range on the next streaming pass.
        pCar->SetPosition({5000.0f, 0, 0});
    }
    EXPECT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_DELETE, iCar));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Once no client has the car, it has no syncer left.
        EXPECT_EQ(pCar->GetSyncer(), nullptr);
        pCar->SetPosition({10.0f, 0, 0});
    }
    EXPECT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, iCar)) << "back in range, back on the client";
    // By now several passes have seen the car at 10 units, so silence on Elsewhere shows the
    // dimension check and not the distance.
    EXPECT_FALSE(ReceivedWithin(m_Elsewhere, PACKET_ELEMENT_CREATE, iCar, 1200));
}

TEST_F(WorldEndToEnd, AStoppingResourceTakesItsElementsAlong)
{
    Strong<CResource> pOwner, pOther;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        pOwner = Strong<CResource>::Adopt(m_pServer->GetResourceMgr()->NewResource("owner"));
        pOther = Strong<CResource>::Adopt(m_pServer->GetResourceMgr()->NewResource("other"));
    }
    Strong<CNetObject> pOwned = AddVehicle({10.0f, 0, 0}, pOwner.Get());
    Strong<CNetObject> pKept = AddVehicle({15.0f, 0, 0}, pOther.Get());
    int32_t iOwned = pOwned->GetId();
    ASSERT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, iOwned));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Removal acts only on pOwner's elements. pOwned becomes local, while pKept, which belongs
        // to pOther, stays networked.
        m_pServer->GetResourceMgr()->RemoveThingsAssociatedWithResource(pOwner.Get());
        EXPECT_TRUE(pOwned->IsLocal());
        EXPECT_FALSE(pKept->IsLocal());
    }
    EXPECT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_DELETE, iOwned));
    // Elsewhere never had the car streamed in, yet it still gets the delete.
    EXPECT_TRUE(WaitFor(m_Elsewhere, PACKET_ELEMENT_DELETE, iOwned)) << "a delete goes to everyone";
}

TEST_F(WorldEndToEnd, AScriptThatPreventsStreamingInKeepsTheElementFromTheClient)
{
    Strong<CNetObject> pHidden, pShown;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
        pHidden = Strong<CNetObject>::Adopt(pObjects->Create(ELEMENT_VEHICLE));
        pShown = Strong<CNetObject>::Adopt(pObjects->Create(ELEMENT_VEHICLE));
        // Both vehicles sit at the origin. Registering them and adding the handler under one lock
        // means no streaming pass runs before the handler is in place.
        ASSERT_TRUE(pObjects->RegisterNetObject(pHidden.Get()) && pObjects->RegisterNetObject(pShown.Get()));
        auto pHandler = Strong<CPreventingHandler>::Adopt(new CPreventingHandler());
        // The handler fires only for events whose source is pHidden, so pShown streams in as
        // usual.
        pHandler->m_pSource = pHidden.Get();
        pHandler->m_bBound = true;
        m_pServer->GetResourceMgr()->GetEventHandlers()->GetEventType("OnElementStreamIn")->AddHandler(pHandler);
    }
    // pShown's arrival proves a streaming pass has run, and the same pass would have sent pHidden
    // if nothing prevented it.
    ASSERT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, pShown->GetId()));
    EXPECT_FALSE(ReceivedWithin(m_Near, PACKET_ELEMENT_CREATE, pHidden->GetId(), 1200));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Destroying the element takes the handlers bound to it along.
        m_pServer->GetObjectMgr()->DestroyObject(pHidden.Get(), true, false);
    }
}

TEST_F(WorldEndToEnd, TheSyncersStateReachesTheOtherClientsThatHaveTheElement)
{
    CGameClient Other;
    tConnectFields Fields;
    Fields.m_strName = "Other";
    ASSERT_TRUE(Other.Join(m_pHost->GetPort(), Fields));
    // Other is in dimension 0 at the origin, so it receives the blip too.
    Strong<CNetObject> pOtherPlayer = Spawn(Other, 0);
    Strong<CNetObject> pBlip;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
        pBlip = Strong<CNetObject>::Adopt(pObjects->Create(ELEMENT_BLIP));
        ASSERT_TRUE(pObjects->RegisterNetObject(pBlip.Get()));
        // Near becomes the blip's syncer, so the server takes the blip's sync from Near.
        pBlip->SetSyncer(m_pServer->GetMachines().Get(m_Near.m_iIndex), true);
    }
    ASSERT_TRUE(WaitFor(Other, PACKET_ELEMENT_CREATE, pBlip->GetId()));
    ASSERT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, pBlip->GetId()));

    Packet Sync(PACKET_ELEMENT_SYNC);
    CBinaryWriter Writer(&Sync);
    Writer.WriteUInt16(1);
    // Each entry's length counts its 4-byte type, 4-byte id and 12-byte position: 8 + 12 = 20. A
    // reader can skip an entry by this length.
    Writer.WriteUInt16(8 + 12);
    Writer.WriteInt32(ELEMENT_BLIP);
    Writer.WriteInt32(pBlip->GetId());
    Writer.Write(CVector3D{1.5f, 2.5f, 3.5f});
    ASSERT_TRUE(m_Near.Send(Sync));
    // The sync pass sends the blip's position to the client that has it but does not sync it.
    tReceivedPacket Relayed;
    bool bSeen = false;
    // Reads sync packets relayed to Other until one has the blip's entry. Any other entry is
    // skipped by seeking past its body: for a 20-byte entry, 20 - 8 = 12 bytes, since the type and
    // id are already read.
    while (!bSeen && Other.m_Net.WaitForPacket(PACKET_ELEMENT_SYNC, WAIT_MS, &Relayed))
    {
        ASSERT_EQ(Relayed.m_ucChannel, PACKET_CHANNEL_SYNC);
        CMemoryStream Body(Relayed.m_Body.data(), Relayed.m_Body.size());
        CBinaryReader Reader(&Body);
        uint16_t usCount, usLength;
        int32_t iType, iId;
        ASSERT_TRUE(Reader.ReadUInt16(usCount));
        for (uint16_t i = 0; i < usCount && !bSeen; ++i)
        {
            ASSERT_TRUE(Reader.ReadUInt16(usLength) && Reader.ReadInt32(iType) && Reader.ReadInt32(iId));
            CVector3D vecPosition;
            if (iId == pBlip->GetId() && usLength == 8 + 12)
                bSeen = Reader.Read(vecPosition) && vecPosition == CVector3D{1.5f, 2.5f, 3.5f};
            else
                ASSERT_TRUE(Body.Seek(usLength - 8, SEEK_ORIGIN_CUR));
        }
    }
    EXPECT_TRUE(bSeen);
    // Near, the syncer, is not sent back the state it sent itself.
    EXPECT_FALSE(ReceivedWithin(m_Near, PACKET_ELEMENT_SYNC, pBlip->GetId(), 300)) << "the syncer is not told its own";
}
