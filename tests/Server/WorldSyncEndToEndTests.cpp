// What clients report about the elements they sync, over real ENet on loopback
// with the game server in this process: a driver's vehicle sync reaches the other
// client while records for elements the sender does not sync change nothing; ped
// actions raise their script events and reach the others only from the ped's
// syncer; and peds and vehicles a client's game made become elements of the
// world when "synclocalentities" is on, and nothing when it is off.
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GTAServerManager.h"
#include "Server/GamePackets.h"
#include "Server/Peer2PeerSystem.h"
#include "WorldFixture.h"

#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using tBytes = std::vector<uint8_t>;

/// Records the id of the ped (the argument after the event object) of every event it hears, and prevents the
/// default of the event while asked to.
class CRecordingHandler : public CEventHandler
{
public:
    // Argument 1 is the ped, the argument after the event object. When it is not a net object, the
    // dynamic_cast gives null and INVALID_NETWORK_ID is recorded instead, so each event heard
    // still adds exactly one entry. m_bPrevent is read on every call, so a test can switch
    // prevention between two packets.
    void Execute(CEvent* pEvent, const char*, const CArgumentArray& Arguments) override
    {
        const auto* pPed = dynamic_cast<const CArgumentNetObject*>(Arguments.Get(1));
        m_Heard.push_back(pPed ? pPed->m_iNetworkId : INVALID_NETWORK_ID);
        if (m_bPrevent)
            static_cast<CCancellableEvent*>(pEvent)->m_bDefaultPrevented = true;
    }
    // Ids in the order the events were raised. The tests read this under the server's main lock,
    // the same lock they take around every other piece of server state.
    std::vector<int32_t> m_Heard;
    bool m_bPrevent = false;
};

/// Describes each "OnAddIVNetworkEvent" it hears: number, name and both data values ("null" or their bytes).
class CIVEventRecorder : public CEventHandler
{
public:
    // Builds one line per event. Argument 2 is the event number, with -1 kept when that argument
    // is absent. Arguments 3 to 5 follow, each after a space: absent or null ones give "null",
    // strings and bytes give their text, and any other type adds only the space. Example: Send(3,
    // "", "abcde", 5) is expected to give "3 WEAPON_DAMAGE_EVENT null abcde", so the empty first
    // value arrives as null.
    void Execute(CEvent*, const char*, const CArgumentArray& Arguments) override
    {
        std::string strCall;
        int32_t iNumber = -1;
        if (Arguments.Get(2))
            Arguments.Get(2)->ToNumber(iNumber);
        strCall += std::to_string(iNumber);
        for (size_t i = 3; i < 6; ++i)
        {
            const CArgument* pValue = Arguments.Get(i);
            strCall += ' ';
            if (!pValue || pValue->IsNull())
                strCall += "null";
            else if (pValue->GetType() == ARGUMENT_STRING)
                strCall += static_cast<const CArgumentString*>(pValue)->GetView();
            else if (pValue->GetType() == ARGUMENT_BYTES)
                strCall += static_cast<const CArgumentBytes*>(pValue)->GetView();
        }
        m_Calls.push_back(strCall);
    }
    std::vector<std::string> m_Calls;
};

// Base fixture for the tests in this file: the two fixture clients plus helpers that write sync
// records and ped packets by hand and read the server's relays back.
class WorldSyncEndToEnd : public CWorldFixture
{
protected:
    /// An element's sync record as the server would write it, from an element of the class made aside.
    template <typename T> tBytes SyncOf(int32_t iType, void (*pfnSetup)(T*))
    {
        // The element is made in a separate manager, so it never joins the server's world. The
        // server's game id is copied in so that the record is written as the server would write
        // it.
        ROZOVizovaManager Aside(nullptr, true);
        Aside.SetGameId(m_pServer->GetSettings().m_iGameId);
        Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(Aside.Create(iType));
        // pfnSetup is a plain function pointer, so only lambdas without captures fit here; that is
        // why the first test passes the car id through a static.
        pfnSetup(static_cast<T*>(pElement.Get()));
        CUnlimitedStream Stream;
        // The bytes are copied out of the stream before the manager and its element go out of
        // scope at the end of this method.
        EXPECT_TRUE(pElement->WriteSyncPacket(&Stream));
        return tBytes(Stream.GetData(), Stream.GetData() + Stream.GetSize());
    }

    /// Sends packet 4 with records of (type, id, body).
    static bool SendSync(CGameClient& Client, const std::vector<std::tuple<int32_t, int32_t, tBytes>>& Records)
    {
        // Layout: a uint16 record count, then for each record a uint16 length, the int32 type, the
        // int32 id and the body. The length counts the 8 bytes of type and id, so a 100-byte body
        // is written with length 108.
        Packet Out(PACKET_ELEMENT_SYNC);
        CBinaryWriter Writer(&Out);
        Writer.WriteUInt16(static_cast<uint16_t>(Records.size()));
        for (const auto& [iType, iId, Body] : Records)
        {
            Writer.WriteUInt16(static_cast<uint16_t>(8 + Body.size()));
            Writer.WriteInt32(iType);
            Writer.WriteInt32(iId);
            Writer.WriteBytes(Body.data(), Body.size());
        }
        return Client.Send(Out);
    }

    /// Waits for a relayed sync record of the element whose body satisfies the test.
    template <typename F> static bool WaitForSyncOf(CGameClient& Client, int32_t iId, F Test)
    {
        // Each sync packet that arrives within WAIT_MS of the last one is parsed record by record.
        // A packet that fails to read ends the wait with false rather than being skipped.
        tReceivedPacket Relayed;
        while (Client.m_Net.WaitForPacket(PACKET_ELEMENT_SYNC, WAIT_MS, &Relayed))
        {
            CMemoryStream Body(Relayed.m_Body.data(), Relayed.m_Body.size());
            CBinaryReader Reader(&Body);
            uint16_t usCount, usLength;
            int32_t iType, iRecord;
            if (!Reader.ReadUInt16(usCount))
                return false;
            for (uint16_t i = 0; i < usCount; ++i)
            {
                if (!Reader.ReadUInt16(usLength) || !Reader.ReadInt32(iType) || !Reader.ReadInt32(iRecord))
                    return false;
                // The length includes type and id, so the body is the length minus 8.
                tBytes Record(usLength - 8u);
                if (!Reader.ReadBytes(Record.data(), Record.size()))
                    return false;
                if (iRecord == iId && Test(Record))
                    return true;
            }
        }
        // Reached when no sync packet came within WAIT_MS, or when none carried a matching record
        // for the element.
        return false;
    }

    /// Waits for a packet whose body begins with the ped id at an offset.
    static bool WaitForPedPacket(CGameClient& Client, uint32_t uiId, int32_t iPed, size_t uiOffset = 0)
    {
        // Packets of the id that name another ped are consumed and passed over. The id is copied
        // with memcpy from any offset in native byte order, and bodies shorter than offset plus 4
        // never match.
        tReceivedPacket Received;
        while (Client.m_Net.WaitForPacket(uiId, WAIT_MS, &Received))
        {
            int32_t iNamed;
            if (Received.m_Body.size() >= uiOffset + 4 &&
                (memcpy(&iNamed, Received.m_Body.data() + uiOffset, 4), iNamed == iPed))
                return true;
        }
        return false;
    }

    // The body is only the 4-byte ped id, the form that WaitForPedPacket finds at offset 0.
    static bool SendPedPacket(CGameClient& Client, uint32_t uiId, int32_t iPed)
    {
        Packet Out(uiId);
        CBinaryWriter(&Out).WriteInt32(iPed);
        return Client.Send(Out);
    }

    /// Makes each client the fixed syncer of its player, as spawning does.
    void SyncOwnPlayers(const std::vector<std::pair<CGameClient*, CNetObject*>>& Pairs)
    {
        // The second argument of SetSyncer makes each client the fixed syncer of its player. The
        // main lock is held because this changes server state.
        CLockGuard Lock(m_pServer->GetMainLock());
        for (const auto& [pClient, pPlayer] : Pairs)
            pPlayer->SetSyncer(m_pServer->GetMachines().Get(pClient->m_iIndex), true);
    }
};

// Same tests with "synclocalentities" on. ExtraKeys is read when SetUp starts the server, so the
// setting holds from the first packet.
class LocalEntitiesEndToEnd : public WorldSyncEndToEnd
{
protected:
    std::string ExtraKeys() const override { return "<synclocalentities>true</synclocalentities>"; }
};

// Offset of the vehicle's health in its record: matrix, velocity, turn velocity, flags word.
constexpr size_t VEHICLE_HEALTH_OFFSET = 64 + 24 + 4;

// Returns 0 when the record is too short to hold 4 bytes at the offset. For the health offset of
// 92, that needs at least 96 bytes. A short record therefore fails an equality test instead of
// being read past its end.
float FloatAt(const tBytes& Record, size_t uiOffset)
{
    float f = 0;
    if (Record.size() >= uiOffset + 4)
        memcpy(&f, Record.data() + uiOffset, 4);
    return f;
}

/// Sends packet 111 or 116: a vehicle or ped the client's game made, with its create and sync parts.
bool SendOffer(CGameClient& Client, int32_t iType, int32_t iLocalId, const CVector3D& vecPosition,
               uint8_t ucCreationKind = 0)
{
    // The offered element is built aside, like in SyncOf. Its position and creation kind are set
    // before its parts are written.
    ROZOVizovaManager Aside(nullptr, true);
    Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(Aside.Create(iType));
    pElement->SetPosition(vecPosition);
    static_cast<CServerEntity*>(pElement.Get())->m_ucCreationKind = ucCreationKind;
    // Body layout: the int32 local id, the 8-byte token, then the create part and then the sync
    // part. The && chain sends nothing if either part fails to write.
    Packet Out(iType == ELEMENT_PED ? PACKET_OFFER_PED : PACKET_OFFER_VEHICLE);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(iLocalId);
    Writer.WriteBytes("TOKEN123", 8);
    return pElement->WriteCreatePacket(&Out) && pElement->WriteSyncPacket(&Out) && Client.Send(Out);
}

/// Waits for packet 112 about a local id; the new element id it gives (-1 refused), or -2 when none came.
int32_t WaitForAnswer(CGameClient& Client, int32_t iLocalId, uint32_t uiTimeoutMs = WAIT_MS,
                      int32_t iExpectedType = ELEMENT_VEHICLE)
{
    // Answer layout: the int32 type, the int32 local id, the 8-byte token and the int32 new id.
    // Answers for another local id, type or token are consumed and dropped, so callers must wait
    // for answers in the order they will arrive.
    tReceivedPacket Answer;
    while (Client.m_Net.WaitForPacket(PACKET_OFFER_ANSWER, uiTimeoutMs, &Answer))
    {
        CMemoryStream Body(Answer.m_Body.data(), Answer.m_Body.size());
        CBinaryReader Reader(&Body);
        int32_t iType, iLocal, iNew;
        char szToken[8];
        if (Reader.ReadInt32(iType) && Reader.ReadInt32(iLocal) && Reader.ReadBytes(szToken, 8) &&
            Reader.ReadInt32(iNew) && iLocal == iLocalId && iType == iExpectedType &&
            memcmp(szToken, "TOKEN123", 8) == 0)
            return iNew;
    }
    // Means that no answer at all came within the timeout of the last packet, which is different
    // from a refusal.
    return -2;
}

} // namespace

TEST_F(WorldSyncEndToEnd, TheDriversVehicleSyncReachesTheOtherClientAndForgedRecordsChangeNothing)
{
    // A third client in dimension 0 stands at the origin with Near, so both are in range of the
    // car placed at x = 10.
    CGameClient Other;
    tConnectFields Fields;
    Fields.m_strName = "Other";
    ASSERT_TRUE(Other.Join(m_pHost->GetPort(), Fields));
    Strong<CNetObject> pOtherPlayer = Spawn(Other, 0);
    SyncOwnPlayers({{&m_Near, m_pNearPlayer.Get()}, {&Other, pOtherPlayer.Get()}});
    Strong<CNetObject> pCar = AddVehicle({10.0f, 0, 0});
    int32_t iCar = pCar->GetId(), iNearPlayer = m_pNearPlayer->GetId();
    // Both clients must have the car created before any sync about it is sent or relayed.
    ASSERT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, iCar));
    ASSERT_TRUE(WaitFor(Other, PACKET_ELEMENT_CREATE, iCar));

    // The driver reports itself in seat 0 of the car, then the car.
    static int32_t s_iCar;
    // A static because the setup lambda below cannot capture iCar; see SyncOf.
    s_iCar = iCar;
    tBytes Driver = SyncOf<CServerPlayer>(ELEMENT_PLAYER,
                                          [](CServerPlayer* p)
                                          {
                                              p->m_iVehicleId = s_iCar;
                                              p->m_ucSeat = 0;
                                              p->m_eVehicleEnteringState = VEHICLE_ENTERING_INSIDE;
                                          });
    tBytes Car = SyncOf<CServerVehicle>(ELEMENT_VEHICLE,
                                        [](CServerVehicle* p)
                                        {
                                            p->SetPosition({10.0f, 0, 0});
                                            p->m_fHealth = 500.0f;
                                        });
    // The driver's record comes before the car's in the same packet. Afterwards the test expects
    // Near to be the car's syncer and Near's player to sit in seat 0.
    ASSERT_TRUE(SendSync(m_Near, {{ELEMENT_PLAYER, iNearPlayer, Driver}, {ELEMENT_VEHICLE, iCar, Car}}));
    // The relay is recognised by the health of 500 written at VEHICLE_HEALTH_OFFSET.
    EXPECT_TRUE(WaitForSyncOf(Other, iCar,
                              [](const tBytes& Record) { return FloatAt(Record, VEHICLE_HEALTH_OFFSET) == 500.0f; }));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        EXPECT_EQ(pCar->GetSyncer(), m_pServer->GetMachines().Get(m_Near.m_iIndex));
        EXPECT_EQ(static_cast<CServerVehicle*>(pCar.Get())->GetOccupant(0), m_pNearPlayer.Get());
    }

    // The other client claims the car and the driver; a jump of its own player afterwards tells when the server
    // has read both.
    tBytes Wreck = SyncOf<CServerVehicle>(ELEMENT_VEHICLE,
                                          [](CServerVehicle* p)
                                          {
                                              p->SetPosition({900.0f, 0, 0});
                                              p->m_fHealth = 1.0f;
                                          });
    tBytes Moved = SyncOf<CServerPlayer>(ELEMENT_PLAYER, [](CServerPlayer* p) { p->SetPosition({900.0f, 0, 0}); });
    // Other syncs neither the car nor Near's player, so both records must be ignored.
    ASSERT_TRUE(SendSync(Other, {{ELEMENT_VEHICLE, iCar, Wreck}, {ELEMENT_PLAYER, iNearPlayer, Moved}}));
    // Other's own jump travels on the same ordered channel after the sync packet, so once Near
    // receives it, the server has already read both records.
    ASSERT_TRUE(SendPedPacket(Other, PACKET_PED_JUMP, pOtherPlayer->GetId()));
    ASSERT_TRUE(WaitForPedPacket(m_Near, PACKET_PED_JUMP, pOtherPlayer->GetId()));
    CLockGuard Lock(m_pServer->GetMainLock());
    // Still the values from Near's sync: health 500, the car at x = 10 and the driver at the
    // origin, none of the 900 or 1 that Other sent.
    EXPECT_EQ(static_cast<CServerVehicle*>(pCar.Get())->m_fHealth, 500.0f);
    CVector3D vecCar, vecDriver;
    pCar->GetPosition(vecCar);
    m_pNearPlayer->GetPosition(vecDriver);
    EXPECT_EQ(vecCar, (CVector3D{10.0f, 0, 0}));
    EXPECT_EQ(vecDriver, (CVector3D{0, 0, 0}));
}

TEST_F(WorldSyncEndToEnd, APedActionRaisesItsEventAndReachesTheOthersOnlyFromThePedsSyncer)
{
    SyncOwnPlayers({{&m_Near, m_pNearPlayer.Get()}, {&m_Elsewhere, m_pElsewherePlayer.Get()}});
    auto pHandler = Strong<CRecordingHandler>::Adopt(new CRecordingHandler());
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Handlers are added under the main lock because events are raised while the server holds
        // it.
        m_pServer->GetResourceMgr()->GetEventHandlers()->GetEventType("OnPedJump")->AddHandler(pHandler);
    }
    int32_t iNear = m_pNearPlayer->GetId(), iElsewhere = m_pElsewherePlayer->GetId();
    ASSERT_TRUE(SendPedPacket(m_Near, PACKET_PED_JUMP, iNear));
    EXPECT_TRUE(WaitForPedPacket(m_Elsewhere, PACKET_PED_JUMP, iNear));
    // A client speaking for a ped it does not sync is neither heard nor passed on.
    ASSERT_TRUE(SendPedPacket(m_Elsewhere, PACKET_PED_JUMP, iNear));
    ASSERT_TRUE(SendPedPacket(m_Elsewhere, PACKET_PED_JUMP, iElsewhere));
    tReceivedPacket Received;
    // The first jump Near receives must be Elsewhere's own.
    ASSERT_TRUE(m_Near.m_Net.WaitForPacket(PACKET_PED_JUMP, WAIT_MS, &Received));
    int32_t iNamed;
    ASSERT_EQ(Received.m_Body.size(), 4u);
    memcpy(&iNamed, Received.m_Body.data(), 4);
    EXPECT_EQ(iNamed, iElsewhere) << "the forged jump never reached the client";
    CLockGuard Lock(m_pServer->GetMainLock());
    // Exactly two events: Near's own jump and Elsewhere's own jump, with none for the jump
    // Elsewhere sent in Near's name.
    EXPECT_EQ(pHandler->m_Heard, (std::vector<int32_t>{iNear, iElsewhere}));
}

TEST_F(WorldSyncEndToEnd, PedActionPacketsAreRelayedOnlyWhenTheyReadWellAndComeFromThePedsSyncer)
{
    SyncOwnPlayers({{&m_Near, m_pNearPlayer.Get()}, {&m_Elsewhere, m_pElsewherePlayer.Get()}});
    const int32_t iOwn = m_pNearPlayer->GetId(), iNotOwn = m_pElsewherePlayer->GetId();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct tCase
    {
        const char* m_szName;
        uint32_t m_uiId;
        std::function<void(CBinaryWriter&)> m_Body;
        bool m_bRelayed;
    };
    // Motion body: a kind byte, the ped id, two vectors only for kind 2, then the factor.
    auto Motion = [](uint8_t ucKind, int32_t iPed, float fFactor)
    {
        return [=](CBinaryWriter& Writer)
        {
            Writer.WriteUInt8(ucKind);
            Writer.WriteInt32(iPed);
            if (ucKind == 2)
            {
                Writer.Write(CVector3D{1, 2, 3});
                Writer.Write(CVector3D{4, 5, 6});
            }
            Writer.WriteSingle(fFactor);
        };
    };
    // The factors shown bound what is accepted: 2.0 and 0.5 are relayed, while 0, 2.5 and NaN are
    // not.
    const std::vector<tCase> CASES = {
        {"motion with the largest factor", PACKET_PED_MOTION, Motion(1, iOwn, 2.0f), true},
        {"motion with vectors", PACKET_PED_MOTION, Motion(2, iOwn, 0.5f), true},
        {"motion with a factor of 0", PACKET_PED_MOTION, Motion(1, iOwn, 0.0f), false},
        {"motion with a factor above 2", PACKET_PED_MOTION, Motion(1, iOwn, 2.5f), false},
        {"motion with a factor that is not a number", PACKET_PED_MOTION, Motion(1, iOwn, NaN), false},
        {"motion of an unknown kind", PACKET_PED_MOTION, Motion(3, iOwn, 1.0f), false},
        {"motion of a ped another client syncs", PACKET_PED_MOTION, Motion(1, iNotOwn, 1.0f), false},
        {"action", PACKET_PED_ACTION,
         [&](CBinaryWriter& Writer)
         {
             Writer.WriteInt32(iOwn);
             Writer.WriteUInt8(1);
             Writer.WriteInt32(2);
             Writer.WriteInt32(3);
         },
         true},
        {"action cut short", PACKET_PED_ACTION,
         [&](CBinaryWriter& Writer)
         {
             Writer.WriteInt32(iOwn);
             Writer.WriteUInt8(1);
         },
         false},
        {"four bytes", PACKET_PED_ACTION_BYTES,
         [&](CBinaryWriter& Writer)
         {
             Writer.WriteInt32(iOwn);
             Writer.WriteUInt32(0x04030201);
         },
         true},
        {"signal of an unknown ped", PACKET_PED_ACTION_SIGNAL, [](CBinaryWriter& Writer) { Writer.WriteInt32(9999); },
         false},
        {"fall", PACKET_PED_FALL,
         [&](CBinaryWriter& Writer)
         {
             Writer.WriteInt32(iOwn);
             Writer.WriteInt32(1);
             Writer.WriteInt32(2);
             Writer.WriteInt8(-3);
         },
         true},
    };
    // Each case is sent by Near and judged by whether Elsewhere received it.
    for (const tCase& Case : CASES)
    {
        SCOPED_TRACE(Case.m_szName);
        Packet Out(Case.m_uiId);
        CBinaryWriter Writer(&Out);
        Case.m_Body(Writer);
        ASSERT_TRUE(m_Near.Send(Out));
        // An uncrouch sent after it comes back after the case's relay, if there is one: both travel in order.
        ASSERT_TRUE(SendPedPacket(m_Near, PACKET_PED_UNCROUCH, iOwn));
        ASSERT_TRUE(WaitForPedPacket(m_Elsewhere, PACKET_PED_UNCROUCH, iOwn));
        // A zero timeout only looks at what is already queued. The uncrouch has arrived and came
        // after the case, so a relay of the case would already be there.
        EXPECT_EQ(m_Elsewhere.m_Net.WaitForPacket(Case.m_uiId, 0), Case.m_bRelayed);
    }
}

TEST_F(WorldSyncEndToEnd, TheFourthGamesNetworkEventsReachTheScriptsWhenTheyReadWell)
{
    auto pRecorder = Strong<CIVEventRecorder>::Adopt(new CIVEventRecorder());
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        m_pServer->GetResourceMgr()->GetEventHandlers()->GetEventType("OnAddIVNetworkEvent")->AddHandler(pRecorder);
    }
    // Body layout: the event number, a uint16 length and the first value, then a uint16 claimed
    // length and the second value's bytes. usClaimed may differ from the bytes actually written.
    auto Send = [&](uint8_t ucNumber, const std::string& strFirst, const std::string& strSecond, uint16_t usClaimed)
    {
        Packet Out(PACKET_IV_NETWORK_EVENT);
        CBinaryWriter Writer(&Out);
        Writer.WriteUInt8(ucNumber);
        Writer.WriteUInt16(static_cast<uint16_t>(strFirst.size()));
        Writer.WriteBytes(strFirst.data(), strFirst.size());
        Writer.WriteUInt16(usClaimed);
        Writer.WriteBytes(strSecond.data(), strSecond.size());
        return m_Near.Send(Out);
    };
    ASSERT_TRUE(Send(3, "", "abcde", 5));
    ASSERT_TRUE(Send(27, "", "", 0)) << "no such event";
    // Claims 6 bytes for the second value but writes none.
    ASSERT_TRUE(Send(4, "xy", "", 6)) << "cut short";
    ASSERT_TRUE(Send(26, "abcde", "", 0));
    const std::vector<std::string> EXPECTED = {"3 WEAPON_DAMAGE_EVENT null abcde",
                                               "26 HOST_VARIABLES_VERIFY_EVENT abcde null"};
    // Polls up to 200 times, 20 ms apart, which is about 4 seconds, until two calls are recorded.
    // The check is made under the lock the handler runs under.
    for (int i = 0; i < 200; ++i)
    {
        {
            CLockGuard Lock(m_pServer->GetMainLock());
            if (pRecorder->m_Calls.size() >= EXPECTED.size())
                break;
        }
        usleep(20000);
    }
    CLockGuard Lock(m_pServer->GetMainLock());
    // Exactly the two expected calls: event 27 and the short packet raise nothing.
    EXPECT_EQ(pRecorder->m_Calls, EXPECTED);
}

TEST_F(WorldSyncEndToEnd, ASpawnedPedRaisesItsEvent)
{
    auto pHandler = Strong<CRecordingHandler>::Adopt(new CRecordingHandler());
    CLockGuard Lock(m_pServer->GetMainLock());
    m_pServer->GetResourceMgr()->GetEventHandlers()->GetEventType("OnPedSpawn")->AddHandler(pHandler);
    // Called directly under the main lock. The handler runs inside this call, so m_Heard can be
    // checked right after it.
    static_cast<CServerPed*>(m_pNearPlayer.Get())->OnSpawned();
    EXPECT_EQ(pHandler->m_Heard, (std::vector<int32_t>{m_pNearPlayer->GetId()}));
}

TEST_F(WorldSyncEndToEnd, GettingIntoAVehicleMakesThePedsClientItsSyncerUnlessAScriptPreventsIt)
{
    CGameClient Other;
    tConnectFields Fields;
    Fields.m_strName = "Other";
    ASSERT_TRUE(Other.Join(m_pHost->GetPort(), Fields));
    Strong<CNetObject> pOtherPlayer = Spawn(Other, 0);
    SyncOwnPlayers({{&m_Near, m_pNearPlayer.Get()}, {&Other, pOtherPlayer.Get()}});
    Strong<CNetObject> pCar = AddVehicle({10.0f, 0, 0});
    ASSERT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, pCar->GetId()));
    ASSERT_TRUE(WaitFor(Other, PACKET_ELEMENT_CREATE, pCar->GetId()));
    auto pHandler = Strong<CRecordingHandler>::Adopt(new CRecordingHandler());
    pHandler->m_bPrevent = true;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // Near's client has the lowest index, so the car's syncer must be Near before the enter is
        // tried.
        ASSERT_EQ(pCar->GetSyncer(), m_pServer->GetMachines().Get(m_Near.m_iIndex)) << "the lowest index has it";
        m_pServer->GetResourceMgr()->GetEventHandlers()->GetEventType("OnPedEnterVehicle")->AddHandler(pHandler);
    }
    // Enter body: the ped id of Other's player, the passenger kind and the car id. The same packet
    // is sent twice.
    Packet Enter(PACKET_PED_ENTER_EXIT_VEHICLE);
    CBinaryWriter Writer(&Enter);
    Writer.WriteInt32(pOtherPlayer->GetId());
    Writer.WriteUInt8(PED_VEHICLE_ENTER_PASSENGER);
    Writer.WriteInt32(pCar->GetId());

    // Prevented: nothing changes and nobody is told; a jump afterwards shows the server has read it.
    ASSERT_TRUE(Other.Send(Enter));
    // A jump sent after the enter marks when the server has read it, as in the first test.
    ASSERT_TRUE(SendPedPacket(Other, PACKET_PED_JUMP, pOtherPlayer->GetId()));
    ASSERT_TRUE(WaitForPedPacket(m_Near, PACKET_PED_JUMP, pOtherPlayer->GetId()));
    // A zero timeout: no enter may already be queued behind the jump.
    EXPECT_FALSE(m_Near.m_Net.WaitForPacket(PACKET_PED_ENTER_EXIT_VEHICLE, 0));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        EXPECT_EQ(pHandler->m_Heard, (std::vector<int32_t>{pOtherPlayer->GetId()}));
        EXPECT_EQ(pCar->GetSyncer(), m_pServer->GetMachines().Get(m_Near.m_iIndex));
        // Cleared under the lock, so the next enter is not prevented.
        pHandler->m_bPrevent = false;
    }

    // Once allowed, the enter is relayed and the car's syncer moves to Other's client.
    ASSERT_TRUE(Other.Send(Enter));
    EXPECT_TRUE(WaitForPedPacket(m_Near, PACKET_PED_ENTER_EXIT_VEHICLE, pOtherPlayer->GetId()));
    CLockGuard Lock(m_pServer->GetMainLock());
    EXPECT_EQ(pCar->GetSyncer(), m_pServer->GetMachines().Get(Other.m_iIndex));
}

TEST_F(WorldSyncEndToEnd, AVehicleAClientsGameMadeIsNotTakenWhileTheSwitchIsOff)
{
    size_t uiBefore;
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        uiBefore = m_pServer->GetObjectMgr()->GetObjectCount();
    }
    // The base fixture leaves "synclocalentities" off, so there is no answer at all: -2 after 1000
    // ms, and the object count is unchanged.
    ASSERT_TRUE(SendOffer(m_Near, ELEMENT_VEHICLE, 77, {30.0f, 0, 0}, 0));
    EXPECT_EQ(WaitForAnswer(m_Near, 77, 1000), -2);
    CLockGuard Lock(m_pServer->GetMainLock());
    EXPECT_EQ(m_pServer->GetObjectMgr()->GetObjectCount(), uiBefore);
}

TEST_F(LocalEntitiesEndToEnd, AVehicleAClientsGameMadeReachesTheOthersAndGoesWhenItsMakerLeaves)
{
    CGameClient Other;
    tConnectFields Fields;
    Fields.m_strName = "Other";
    ASSERT_TRUE(Other.Join(m_pHost->GetPort(), Fields));
    Strong<CNetObject> pOtherPlayer = Spawn(Other, 0);

    // Creation kind 1, at x = 30.
    ASSERT_TRUE(SendOffer(m_Near, ELEMENT_VEHICLE, 77, {30.0f, 0, 0}, 1));
    int32_t iShared = WaitForAnswer(m_Near, 77);
    ASSERT_GE(iShared, 1);
    EXPECT_TRUE(WaitFor(Other, PACKET_ELEMENT_CREATE, iShared));
    // 1200 ms covers more than two passes of the 500 ms stream interval.
    EXPECT_FALSE(ReceivedWithin(m_Near, PACKET_ELEMENT_CREATE, iShared, 1200)) << "its maker has it already";

    // The default creation kind 0, as a ped; the answer must carry ELEMENT_PED.
    ASSERT_TRUE(SendOffer(m_Near, ELEMENT_PED, 90, {20.0f, 0, 0}));
    int32_t iPed = WaitForAnswer(m_Near, 90, WAIT_MS, ELEMENT_PED);
    ASSERT_GE(iPed, 1);
    EXPECT_TRUE(WaitFor(Other, PACKET_ELEMENT_CREATE, iPed));

    // One placed where that one stands is refused; one made in traffic there is not.
    ASSERT_TRUE(SendOffer(m_Near, ELEMENT_VEHICLE, 78, {35.0f, 0, 0}, 1));
    EXPECT_EQ(WaitForAnswer(m_Near, 78), INVALID_NETWORK_ID);
    ASSERT_TRUE(SendOffer(m_Near, ELEMENT_VEHICLE, 79, {30.0f, 0, 0}, 2));
    EXPECT_GE(WaitForAnswer(m_Near, 79), 1);

    // One only its maker has goes with it.
    ASSERT_TRUE(SendOffer(m_Near, ELEMENT_VEHICLE, 80, {3000.0f, 0, 0}, 0));
    int32_t iAlone = WaitForAnswer(m_Near, 80);
    ASSERT_GE(iAlone, 1);
    // The test expects Other to be told of the deletion and the element to leave the world, while
    // the shared car stays.
    m_Near.m_Net.Disconnect(0, WAIT_MS);
    EXPECT_TRUE(WaitFor(Other, PACKET_ELEMENT_DELETE, iAlone));
    CLockGuard Lock(m_pServer->GetMainLock());
    EXPECT_EQ(m_pServer->GetObjectMgr()->GetObjectFromId(iAlone), nullptr);
    EXPECT_NE(m_pServer->GetObjectMgr()->GetObjectFromId(iShared), nullptr) << "the other client still has it";
}

TEST_F(LocalEntitiesEndToEnd, AClientMayHaveOnlySoManyOfItsElementsHeldAtOnce)
{
    // LIMIT + 1 offers are sent, spread 20 units apart along x starting at 1000.
    const int32_t LIMIT = static_cast<int32_t>(CPeer2PeerSystem::MAX_OFFERS_PER_CLIENT);
    for (int32_t i = 0; i <= LIMIT; ++i)
        ASSERT_TRUE(SendOffer(m_Near, ELEMENT_VEHICLE, i, {1000.0f + 20.0f * static_cast<float>(i), 0, 0}));
    int32_t iFirst = INVALID_NETWORK_ID;
    // Answers are awaited in the order the offers were sent, since WaitForAnswer drops answers
    // that do not match.
    for (int32_t i = 0; i < LIMIT; ++i)
    {
        int32_t iId = WaitForAnswer(m_Near, i);
        ASSERT_GE(iId, 1) << i;
        if (i == 0)
            iFirst = iId;
    }
    // Local id LIMIT is the (LIMIT + 1)-th offer and is refused.
    EXPECT_EQ(WaitForAnswer(m_Near, LIMIT), INVALID_NETWORK_ID) << "one too many";
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
        // Destroying the first held element frees one place, so a new offer at x = 5000 is
        // accepted.
        ASSERT_TRUE(pObjects->DestroyObject(pObjects->GetObjectFromId(iFirst), true, false));
    }
    ASSERT_TRUE(SendOffer(m_Near, ELEMENT_VEHICLE, 500, {5000.0f, 0, 0}));
    EXPECT_GE(WaitForAnswer(m_Near, 500), 1) << "room again once one is gone";
}
