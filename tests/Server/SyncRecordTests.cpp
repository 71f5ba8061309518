// The sync records of the element classes, byte for byte, for the fourth game
// and the others: one table over the classes. Each record is also read back into
// a fresh element of its class, which must write the same bytes again; and a
// table of records a syncer must not get applied (short, not a number, out of
// range) leaves the element as it was.
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Multiplayer/NetGamesList.h"
#include "Server/Elements/Blip.h"
#include "Server/Elements/Building.h"
#include "Server/Elements/Object.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Train.h"
#include "Server/GTAServerManager.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace Lumen3D;

namespace
{

using tBytes = std::vector<uint8_t>;

// Appends b to a copy of a, so chains such as F(x) + F(y) build a record field by field in the
// order it is written.
tBytes operator+(tBytes a, const tBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the value's sizeof(T) bytes exactly as they lie in memory, so the expected records follow
// the host's byte order: four bytes for an int32_t, two for a uint16_t.
template <typename T> tBytes Le(T Value)
{
    tBytes Bytes(sizeof(T));
    memcpy(Bytes.data(), &Value, sizeof(T));
    return Bytes;
}

tBytes F(float f)
{
    return Le(f);
}
tBytes I32(int32_t i)
{
    return Le(i);
}
tBytes U16(uint16_t us)
{
    return Le(us);
}
tBytes U8(uint8_t uc)
{
    return {uc};
}
tBytes Vec(float x, float y, float z)
{
    return F(x) + F(y) + F(z);
}
// Stands for a run of fields left at zero. The Zeros(36) in PED_HEAD, for example, covers
// position, vector and velocity, three floats each.
tBytes Zeros(size_t uiCount)
{
    return tBytes(uiCount, 0);
}

// Writes the sixteen floats of m in storage order, 64 bytes in all. Nothing is transposed, so a
// translation set in m[12] to m[14] lands at bytes 48 to 59.
tBytes Matrix(const CMatrix4x4& Matrix)
{
    tBytes Bytes;
    for (float f : Matrix.m)
        Bytes = Bytes + F(f);
    return Bytes;
}

// A default building's whole record is these 64 bytes, which is why the 63-byte building record
// further down counts as cut short.
const tBytes IDENTITY = Matrix(CMatrix4x4::Identity());

// A ped at its defaults up to the weapon: sync word -1, position, vector and velocity 0, both headings 0, health
// 100, entering state 0, no vehicle, seat 0, weapon 0.
const tBytes PED_HEAD = I32(-1) + Zeros(36) + F(0) + F(0) + F(100.0f) + U8(0) + I32(-1) + U8(0) + U16(0);
// Weapon state, armour, ped byte, no extra blob.
const tBytes PED_TAIL = U8(0) + F(0) + U8(0) + U8(0);
// The player's own block after the ped record: a 16-bit word, 48 bytes, a 32-bit value, a flag
// byte that defaults to 1 and a 16-bit tail that defaults to 4, 57 bytes in all.
const tBytes PLAYER_BLOCK = U16(0) + Zeros(48) + Le<uint32_t>(0) + U8(1) + U16(4);

// One row of the round-trip table: the game id set on the manager, the element type created, an
// optional setup that changes fields, and the exact bytes the element must write, which are also
// fed back into a fresh element.
struct tSyncCase
{
    const char* m_szName;
    int32_t m_iGame;
    int32_t m_iType;
    // May be null, and then the element is written exactly as created.
    std::function<void(CNetObject*)> m_Setup;
    tBytes m_Expected;
};

// Only valid for elements created as ELEMENT_VEHICLE, and the table calls it for no other type.
CServerVehicle* AsVehicle(CNetObject* p)
{
    return static_cast<CServerVehicle*>(p);
}

const std::vector<tSyncCase> CASES = {
    {"building", GAME_GTA_SA, ELEMENT_BUILDING, nullptr, IDENTITY},
    {"object", GAME_GTA_SA, ELEMENT_OBJECT,
     [](CNetObject* p)
     {
         auto* pObject = static_cast<CServerPhysical*>(p);
         pObject->SetPosition({1, 2, 3});
         pObject->m_vecVelocity = {4, 5, 6};
         pObject->m_vecTurnVelocity = {7, 8, 9};
     },
     Matrix(
         []
         {
             CMatrix4x4 m = CMatrix4x4::Identity();
             // Setting the position fills the matrix's translation, so the expected record is the
             // identity with 1, 2, 3 in m[12], m[13] and m[14], followed by velocity and turn
             // velocity.
             m.m[12] = 1, m.m[13] = 2, m.m[14] = 3;
             return m;
         }()) +
         Vec(4, 5, 6) + Vec(7, 8, 9)},
    {"ped", GAME_GTA_SA, ELEMENT_PED, nullptr, PED_HEAD + U16(0) + U16(0) + PED_TAIL},
    {"ped with every field", GAME_GTA_VC, ELEMENT_PED,
     [](CNetObject* p)
     {
         auto* pPed = static_cast<CServerPed*>(p);
         pPed->m_iPedSyncWord = 7;
         pPed->SetPosition({1, 2, 3});
         pPed->m_vecPedSyncVector = {4, 5, 6};
         pPed->m_vecVelocity = {7, 8, 9};
         pPed->m_fMatrixHeading = 0.5f;
         pPed->m_fHeading = 0.25f;
         pPed->m_fHealth = 50.0f;
         // The expected record carries this state as the byte 3; the bad-record table shows that 5
         // is refused.
         pPed->m_eVehicleEnteringState = VEHICLE_ENTERING_INSIDE;
         pPed->m_iVehicleId = 12;
         pPed->m_ucSeat = 1;
         pPed->m_usWeapon = 22;
         // Outside the fourth game the weapon is followed by ammunition and clip ammunition, 16
         // bits each. These are what the U16(0) + U16(0) after PED_HEAD stand for in the default
         // ped.
         pPed->m_usWeaponAmmunition = 300;
         pPed->m_usWeaponClipAmmunition = 17;
         pPed->m_ucWeaponState = 2;
         pPed->m_fArmour = 25.0f;
         pPed->m_ucPedSyncByte = 9;
         // With an extra blob, the flag byte after the ped byte becomes 1 and is followed by the
         // 16-bit length and the bytes themselves, here 3 and abc.
         pPed->m_usExtraSyncBlobLength = 3;
         memcpy(pPed->m_aucExtraSyncBlob, "abc", 3);
     },
     I32(7) + Vec(1, 2, 3) + Vec(4, 5, 6) + Vec(7, 8, 9) + F(0.5f) + F(0.25f) + F(50.0f) + U8(3) + I32(12) + U8(1) +
         U16(22) + U16(300) + U16(17) + U8(2) + F(25.0f) + U8(9) + U8(1) + U16(3) + tBytes{'a', 'b', 'c'}},
    {"ped of the fourth game without a blob", GAME_GTA_IV, ELEMENT_PED, nullptr, PED_HEAD + U16(0) + PED_TAIL},
    {"ped of the fourth game with a blob", GAME_GTA_IV, ELEMENT_PED,
     [](CNetObject* p)
     {
         auto* pPed = static_cast<CServerPed*>(p);
         // In the fourth game this blob takes the place of the two ammunition words: a 16-bit
         // length, then that many bytes. Unset, it is length 0 with nothing after it.
         pPed->m_usGameSyncBlobLength = 2;
         pPed->m_aucGameSyncBlob[0] = 0xAB;
         pPed->m_aucGameSyncBlob[1] = 0xCD;
     },
     PED_HEAD + U16(2) + tBytes{0xAB, 0xCD} + PED_TAIL},
    {"player", GAME_GTA_SA, ELEMENT_PLAYER, nullptr, PED_HEAD + U16(0) + U16(0) + PED_TAIL + PLAYER_BLOCK},
    {"player with its block", GAME_GTA_III, ELEMENT_PLAYER,
     [](CNetObject* p)
     {
         auto* pPlayer = static_cast<CServerPlayer*>(p);
         pPlayer->m_usPlayerSyncWord = 0x0102;
         pPlayer->m_aucPlayerSyncBytes[47] = 0xEE;
         pPlayer->m_uiPlayerSyncValue = 0x0A0B0C0D;
         pPlayer->m_bPlayerSyncFlag = false;
         pPlayer->m_usPlayerSyncTail = 9;
     },
     PED_HEAD + U16(0) + U16(0) + PED_TAIL + U16(0x0102) + Zeros(47) + U8(0xEE) + Le<uint32_t>(0x0A0B0C0D) + U8(0) +
         U16(9)},
    {"player of the fourth game", GAME_GTA_IV, ELEMENT_PLAYER, nullptr, PED_HEAD + U16(0) + PED_TAIL},
    {"vehicle", GAME_GTA_SA, ELEMENT_VEHICLE, nullptr,
     IDENTITY + Zeros(24) + Le<uint32_t>(0) + F(1000.0f) + Zeros(12) + U8(0) + Le<uint32_t>(0) + U8(0) + U8(0)},
    {"vehicle with full damage and extras", GAME_GTA_SA, ELEMENT_VEHICLE,
     [](CNetObject* p)
     {
         CServerVehicle* pVehicle = AsVehicle(p);
         pVehicle->m_bVehicleSyncFlag = true;
         pVehicle->m_fHealth = 650.0f;
         pVehicle->m_auiVehicleSyncValues[0] = 1;
         pVehicle->m_auiVehicleSyncValues[2] = 3;
         // The expected bytes show the widths: m_bVehicleSyncFlag goes out as a 32-bit 1 before
         // the health, m_bSyncFlagByte as a single byte before the sync word.
         pVehicle->m_bSyncFlagByte = true;
         pVehicle->m_uiSyncWord = 0x11223344;
         // With damage kind 1 the record carries four bytes and then the wheel byte. The expected
         // FD FF FF FF is 0xFFFFFFFC with the kind 1 in its two low bits, low byte first, followed
         // by 0x1B.
         pVehicle->m_ucDamageKind = 1;
         pVehicle->m_uiDamageWord = 0xFFFFFFFC; // every door, light and panel state set
         pVehicle->m_ucWheelStates = 0x1B;
         // Extras flag 1 puts the two floats after the flag byte. At 0, the zero flag byte alone
         // ends the record.
         pVehicle->m_ucSyncExtrasFlags = 1;
         pVehicle->m_afSyncExtras[0] = 0.5f;
         pVehicle->m_afSyncExtras[1] = -0.5f;
     },
     IDENTITY + Zeros(24) + Le<uint32_t>(1) + F(650.0f) + Le<uint32_t>(1) + Le<uint32_t>(0) + Le<uint32_t>(3) + U8(1) +
         Le<uint32_t>(0x11223344) + tBytes{0xFD, 0xFF, 0xFF, 0xFF, 0x1B} + U8(1) + F(0.5f) + F(-0.5f)},
    {"vehicle with two wheels damaged", GAME_GTA_SA, ELEMENT_VEHICLE,
     [](CNetObject* p)
     {
         CServerVehicle* pVehicle = AsVehicle(p);
         // With damage kind 2 the record carries one byte instead: the expected 0x26 is the wheel
         // states 0x09 shifted left by two, with the kind 2 in the low bits.
         pVehicle->m_ucDamageKind = 2;
         pVehicle->m_uiDamageWord = 0x3FFC; // door states: not sent with this kind
         pVehicle->m_ucWheelStates = 0x09;  // wheel 0 = 1, wheel 1 = 2
     },
     IDENTITY + Zeros(24) + Le<uint32_t>(0) + F(1000.0f) + Zeros(12) + U8(0) + Le<uint32_t>(0) + U8(0x26) + U8(0)},
    {"vehicle of the fourth game", GAME_GTA_IV, ELEMENT_VEHICLE, nullptr,
     IDENTITY + Zeros(24) + Le<uint32_t>(0) + F(1000.0f) + Zeros(12)},
    {"train on its track", GAME_GTA_SA, ELEMENT_TRAIN,
     [](CNetObject* p)
     {
         auto* pTrain = static_cast<CServerTrain*>(p);
         // A train on its track writes a flags byte, then track position and speed; 0x0C is the
         // flags byte of a train otherwise at its defaults.
         pTrain->m_fTrackPosition = 120.5f;
         pTrain->m_fSpeed = 2.0f;
     },
     U8(0x0C) + F(120.5f) + F(2.0f)},
    {"derailed train", GAME_GTA_SA, ELEMENT_TRAIN,
     [](CNetObject* p)
     {
         auto* pTrain = static_cast<CServerTrain*>(p);
         // Derailing sets the 0x02 bit, giving 0x0E, and replaces position and speed with a matrix
         // and 24 zero bytes, so the track position set below is never written.
         pTrain->m_bDerailed = true;
         pTrain->m_fTrackPosition = 120.5f;
     },
     U8(0x0E) + IDENTITY + Zeros(24)},
    {"blip", GAME_GTA_SA, ELEMENT_BLIP,
     [](CNetObject* p) {
         // A blip's record is its position alone, twelve bytes.
         p->SetPosition({1, 2, 3});
     },
     Vec(1, 2, 3)},
};

// Takes ownership of whatever the manager creates; the round-trip test asserts the result is set
// before using it.
Strong<CNetObject> Make(ROZOVizovaManager& Manager, int32_t iType)
{
    return Strong<CNetObject>::Adopt(Manager.Create(iType));
}

// Each call writes into a fresh stream, so two calls on an unchanged element must give equal
// bytes. A failed write is reported, but the bytes written so far are still returned.
tBytes WriteSync(CNetObject* pElement)
{
    CUnlimitedStream Stream;
    EXPECT_TRUE(pElement->WriteSyncPacket(&Stream));
    return tBytes(Stream.GetData(), Stream.GetData() + Stream.GetSize());
}

bool ReadSync(CNetObject* pElement, const tBytes& Bytes)
{
    // The stream reads straight from the vector's storage, which lives longer than the stream
    // within this call.
    CMemoryStream Stream(Bytes.data(), Bytes.size());
    return pElement->ReadSyncPacket(&Stream);
}

} // namespace

TEST(SyncRecords, EveryClassWritesItsRecordAndReadsItBack)
{
    for (const tSyncCase& Case : CASES)
    {
        SCOPED_TRACE(Case.m_szName);
        // A fresh manager per case keeps one case's game id and elements from reaching the next
        // case.
        ROZOVizovaManager Manager(nullptr, true);
        Manager.SetGameId(Case.m_iGame);
        Strong<CNetObject> pElement = Make(Manager, Case.m_iType);
        ASSERT_TRUE(pElement);
        if (Case.m_Setup)
            Case.m_Setup(pElement.Get());
        EXPECT_EQ(WriteSync(pElement.Get()), Case.m_Expected);

        // The copy comes from the same manager, so it reads under the same game id that the writer
        // used.
        Strong<CNetObject> pCopy = Make(Manager, Case.m_iType);
        ASSERT_TRUE(ReadSync(pCopy.Get(), Case.m_Expected));
        // Trains take nothing but the derailed bit from the flags; the rest must survive the round trip.
        EXPECT_EQ(WriteSync(pCopy.Get()), Case.m_Expected);
    }
}

TEST(SyncRecords, ABlobTooLongForItsFieldIsWrittenAsNone)
{
    ROZOVizovaManager Manager(nullptr, true);
    Manager.SetGameId(GAME_GTA_IV);
    Strong<CNetObject> pPed = Make(Manager, ELEMENT_PED);
    // 1025 is more than either blob field holds, so both must be written as empty: the game blob
    // as U16(0) and the extra blob as the zero flag byte inside PED_TAIL.
    static_cast<CServerPed*>(pPed.Get())->m_usGameSyncBlobLength = 1025;
    static_cast<CServerPed*>(pPed.Get())->m_usExtraSyncBlobLength = 1025;
    EXPECT_EQ(WriteSync(pPed.Get()), PED_HEAD + U16(0) + PED_TAIL);
}

TEST(SyncRecords, ATrainReadsOnlyTheDerailedBitOfItsFlags)
{
    ROZOVizovaManager Manager(nullptr, true);
    Strong<CNetObject> pElement = Make(Manager, ELEMENT_TRAIN);
    auto* pTrain = static_cast<CServerTrain*>(pElement.Get());
    // These values are set before the read so that the test can tell which flags the read
    // overwrote and which it left alone.
    pTrain->m_bDerailed = true;
    pTrain->m_bTaillights = false;
    // 0x0D has the 0x02 bit clear, so derailed goes false. Headlights, taillights and
    // m_bTrainFlag0 keep what they had, even though other bits of the byte are set.
    ASSERT_TRUE(ReadSync(pTrain, U8(0x0D) + F(3.0f) + F(1.0f)));
    EXPECT_FALSE(pTrain->m_bDerailed);
    EXPECT_TRUE(pTrain->m_bHeadlights);
    EXPECT_FALSE(pTrain->m_bTaillights);
    EXPECT_FALSE(pTrain->m_bTrainFlag0);
    EXPECT_EQ(pTrain->m_fTrackPosition, 3.0f);
}

TEST(SyncRecords, ARecordThatIsShortOrOutOfRangeChangesNothing)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();
    // PED_HEAD is 60 bytes: sync word at 0, position at 4, vector at 16, velocity at 28, the
    // headings at 40 and 44, health at 48, entering state at 52, vehicle id at 53, seat at 57 and
    // weapon at 58. The rows below splice bad values in at these offsets.
    const tBytes GOOD_PED = PED_HEAD + U16(0) + U16(0) + PED_TAIL;
    struct tBadCase
    {
        const char* m_szName;
        int32_t m_iGame;
        int32_t m_iType;
        tBytes m_Record;
    };
    // A complete ped record is one 57-byte block short of a player record. In the NaN vehicle row,
    // F(NaN) + Zeros(60) fills the 64-byte matrix and Zeros(7) fills the flag byte, sync word,
    // damage kind and extras flag, so only the NaN is wrong.
    const std::vector<tBadCase> BAD = {
        {"ped cut short", GAME_GTA_SA, ELEMENT_PED, tBytes(GOOD_PED.begin(), GOOD_PED.end() - 1)},
        {"ped at a position that is not a number", GAME_GTA_SA, ELEMENT_PED,
         I32(-1) + Vec(NaN, 0, 0) + tBytes(GOOD_PED.begin() + 16, GOOD_PED.end())},
        {"ped with infinite health", GAME_GTA_SA, ELEMENT_PED,
         tBytes(GOOD_PED.begin(), GOOD_PED.begin() + 48) + F(Inf) + tBytes(GOOD_PED.begin() + 52, GOOD_PED.end())},
        {"ped in an entering state that does not exist", GAME_GTA_SA, ELEMENT_PED,
         tBytes(GOOD_PED.begin(), GOOD_PED.begin() + 52) + U8(5) + tBytes(GOOD_PED.begin() + 53, GOOD_PED.end())},
        {"ped with a blob longer than its field", GAME_GTA_IV, ELEMENT_PED,
         PED_HEAD + U16(1025) + Zeros(1025) + PED_TAIL},
        {"ped with an extra blob longer than its field", GAME_GTA_SA, ELEMENT_PED,
         PED_HEAD + U16(0) + U16(0) + U8(0) + F(0) + U8(0) + U8(1) + U16(1025) + Zeros(1025)},
        {"player without its block", GAME_GTA_SA, ELEMENT_PLAYER, GOOD_PED},
        {"vehicle with a matrix that is not a number", GAME_GTA_SA, ELEMENT_VEHICLE,
         F(NaN) + Zeros(60) + Zeros(24) + Le<uint32_t>(0) + F(1000.0f) + Zeros(12) + Zeros(7)},
        {"vehicle without its damage", GAME_GTA_SA, ELEMENT_VEHICLE,
         IDENTITY + Zeros(24) + Le<uint32_t>(0) + F(1000.0f) + Zeros(12) + U8(0) + Le<uint32_t>(0)},
        {"vehicle with extras that are not numbers", GAME_GTA_SA, ELEMENT_VEHICLE,
         IDENTITY + Zeros(24) + Le<uint32_t>(0) + F(1.0f) + Zeros(12) + U8(0) + Le<uint32_t>(0) + U8(0) + U8(1) +
             F(NaN) + F(0)},
        {"train at an infinite speed", GAME_GTA_SA, ELEMENT_TRAIN, U8(0) + F(1.0f) + F(-Inf)},
        {"building cut short", GAME_GTA_SA, ELEMENT_BUILDING, Zeros(63)},
    };
    for (const tBadCase& Case : BAD)
    {
        SCOPED_TRACE(Case.m_szName);
        ROZOVizovaManager Manager(nullptr, true);
        Manager.SetGameId(Case.m_iGame);
        Strong<CNetObject> pElement = Make(Manager, Case.m_iType);
        // Moving the element first sets it apart from a fresh one, so any field that a refused
        // read had partly applied would show up in the second write.
        pElement->SetPosition({5, 6, 7});
        tBytes Before = WriteSync(pElement.Get());
        // Each record must be refused as a whole: the read returns false and the element then
        // writes exactly what it wrote before.
        EXPECT_FALSE(ReadSync(pElement.Get(), Case.m_Record));
        EXPECT_EQ(WriteSync(pElement.Get()), Before);
    }
}
