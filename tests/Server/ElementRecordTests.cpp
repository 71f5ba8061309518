// The create parts of the element classes, byte for byte, with the type codes
// and replication flags each class is made with: one table over the classes.
#include "Engine/Streams/UnlimitedStream.h"
#include "Server/Elements/Blip.h"
#include "Server/Elements/Marker.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Train.h"
#include "Server/GTAServerManager.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace Lumen3D;

namespace
{

using tBytes = std::vector<uint8_t>;

// Takes the left operand by value, appends the right one and returns it, so expected records are
// written as sums of the shared parts below.
tBytes operator+(tBytes a, const tBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The net object part of an unregistered element: no syncer, no parent, dimension 0, no name, no data.
const tBytes BASE = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0};
// Entity part at its defaults: model -1, interior 0, creation kind 0.
const tBytes ENTITY = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
// Three zero 32-bit floats. Blips, pickups and markers write a position here where entity classes
// write ENTITY.
const tBytes ZERO_POSITION(12, 0);

// One row per element: the factory type code, the flags the created element must report, an
// optional edit applied before writing, and the exact create bytes.
struct tRecordCase
{
    const char* m_szName;
    int32_t m_iType;
    uint16_t m_usFlags;
    std::function<void(CNetObject*)> m_Setup;
    tBytes m_Expected;
};

const std::vector<tRecordCase> CASES = {
    {"ped", ELEMENT_PED, 0x970, nullptr, BASE + ENTITY + tBytes{0, 0, 0, 0}},
    {"ped with fields", ELEMENT_PED, 0x970,
     [](CNetObject* p)
     {
         // The expected bytes replace ENTITY: model 0x0102 goes little-endian as 02 01 00 00, then
         // interior 3 and creation kind 4, then ped type 21 as four bytes.
         auto* pPed = static_cast<CServerPed*>(p);
         pPed->m_iModelIndex = 0x0102;
         pPed->m_ucInterior = 3;
         pPed->m_ucCreationKind = 4;
         pPed->m_iPedType = 21;
     },
     BASE + tBytes{0x02, 0x01, 0, 0, 3, 4, 21, 0, 0, 0}},
    {"player", ELEMENT_PLAYER, 0x9F0, nullptr, BASE + ENTITY + tBytes{0, 0, 0, 0}},
    {"vehicle", ELEMENT_VEHICLE, 0x970, nullptr, BASE + ENTITY + tBytes{0, 0, 0, 0, 1, 0, 0, 0, 0}},
    {"vehicle with colour ids", ELEMENT_VEHICLE, 0x970,
     [](CNetObject* p)
     {
         // Against the default vehicle, the first byte becomes 1 with strong grip, the byte after
         // the leading four becomes 2 from locked status 0x102, and the colour ids fill the last
         // four bytes.
         auto* pVehicle = static_cast<CServerVehicle*>(p);
         pVehicle->m_aucColours = {1, 2, 3, 4};
         pVehicle->m_uiLockedStatus = 0x102; // only the low byte travels
         pVehicle->m_bStrongGrip = true;
     },
     BASE + ENTITY + tBytes{1, 0, 0, 0, 2, 1, 2, 3, 4}},
    {"vehicle with RGB colours", ELEMENT_VEHICLE, 0x970,
     [](CNetObject* p)
     {
         // With RGB colours, the four colour ids give way to four 32-bit values written
         // little-endian, so 0x11223344 becomes 44 33 22 11. The leading field reads 6 with RGB
         // and engine set.
         auto* pVehicle = static_cast<CServerVehicle*>(p);
         pVehicle->m_bRGBColours = true;
         pVehicle->m_bEngine = true;
         pVehicle->m_auiRGBColours = {0x11223344, 0, 0, 0xAABBCCDD};
     },
     BASE + ENTITY + tBytes{6, 0, 0, 0, 1, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA}},
    {"train", ELEMENT_TRAIN, 0x9B0, nullptr, BASE + ENTITY + tBytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0x0C, 0}},
    {"derailed train", ELEMENT_TRAIN, 0x9B0,
     [](CNetObject* p)
     {
         // The flag byte goes from the default 0x0C to 0x07. Clearing the taillights removes 0x08,
         // derailed and flag 0 add 0x01 and 0x02 between them, and the track follows as its own
         // byte.
         auto* pTrain = static_cast<CServerTrain*>(p);
         pTrain->m_bDerailed = true;
         pTrain->m_bTrainFlag0 = true;
         pTrain->m_bTaillights = false;
         pTrain->m_ucTrack = 2;
     },
     BASE + ENTITY + tBytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0x07, 2}},
    {"blip", ELEMENT_BLIP, 0xD60, nullptr, BASE + ZERO_POSITION + tBytes{1, 3, 0xFF, 0x00, 0xFF, 0x00}},
    {"blip with an icon", ELEMENT_BLIP, 0xD60,
     [](CNetObject* p)
     {
         // Position x of 1.0f appears as 00 00 80 3F. The flags byte 5 and size 2 replace the
         // default 1 and 3, and icon 41 takes the four bytes the default fills with another value.
         auto* pBlip = static_cast<CServerBlip*>(p);
         pBlip->SetPosition({1.0f, 0, 0});
         pBlip->m_ucBlipFlags = BLIP_FLAG_DEFAULT | BLIP_FLAG_ICON;
         pBlip->m_ucSize = 2;
         pBlip->m_iIconOrColour = 41;
     },
     BASE + tBytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0} + tBytes{5, 2, 41, 0, 0, 0}},
    {"object", ELEMENT_OBJECT, 0x940, nullptr, BASE + ENTITY},
    {"building", ELEMENT_BUILDING, 0x940, nullptr, BASE + ENTITY},
    {"pickup", ELEMENT_PICKUP, 0x940, nullptr, BASE + ZERO_POSITION + tBytes{0, 0, 0, 0, 2, 0, 0, 0, 0}},
    {"marker", ELEMENT_MARKER, 0x940, nullptr, BASE + ZERO_POSITION + tBytes{0, 0, 0x80, 0x3F}},
    {"dummy", ELEMENT_DUMMY, 0x940, nullptr, BASE},
};

} // namespace

TEST(ElementRecords, CreatePartsTypeCodesAndFlagsOfEveryClass)
{
    // Each case creates its own element from this manager and holds it in a Strong pointer, so the
    // element goes at the end of its loop iteration.
    ROZOVizovaManager Manager(nullptr, true);
    for (const tRecordCase& Case : CASES)
    {
        SCOPED_TRACE(Case.m_szName);
        Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(Manager.Create(Case.m_iType));
        ASSERT_TRUE(pElement);
        EXPECT_EQ(pElement->GetType(), Case.m_iType);
        EXPECT_EQ(pElement->GetFlags(), Case.m_usFlags);
        // Type and flags are checked before the edit, so they are the values the factory itself
        // sets.
        if (Case.m_Setup)
            Case.m_Setup(pElement.Get());
        CUnlimitedStream Stream;
        // Each case writes to a fresh stream, and comparing the whole buffer makes any extra or
        // missing byte fail.
        ASSERT_TRUE(pElement->WriteCreatePacket(&Stream));
        EXPECT_EQ(tBytes(Stream.GetData(), Stream.GetData() + Stream.GetSize()), Case.m_Expected);
    }
}

TEST(ElementRecords, TheFactoryMakesNoElementOfAnAbstractOrUnknownCode)
{
    ROZOVizovaManager Manager(nullptr, true);
    // Each of these codes must give a null pointer rather than an element.
    for (int32_t iType : {0, 2, 6, 14, 64, 99999})
        EXPECT_EQ(Manager.Create(iType), nullptr) << iType;
    Strong<CServerPlayer> pPlayer =
        Strong<CServerPlayer>::Adopt(static_cast<CServerPlayer*>(Manager.Create(ELEMENT_PLAYER)));
    // The factory sets these two player sync fields at creation, and nothing else in the test
    // touches them.
    EXPECT_TRUE(pPlayer->m_bPlayerSyncFlag);
    EXPECT_EQ(pPlayer->m_usPlayerSyncTail, 4);
}

TEST(ElementRecords, ABlipOnAVehicleShowsTheVehiclesPosition)
{
    ROZOVizovaManager Manager(nullptr, true);
    Strong<CNetObject> pVehicle = Strong<CNetObject>::Adopt(Manager.Create(ELEMENT_VEHICLE));
    Strong<CNetObject> pBlip = Strong<CNetObject>::Adopt(Manager.Create(ELEMENT_BLIP));
    pVehicle->SetPosition({1.0f, 2.0f, 3.0f});
    pBlip->SetPosition({9.0f, 9.0f, 9.0f});
    // Once parented, the blip reports the vehicle's position, and its own 9, 9, 9 is not what
    // GetPosition returns.
    ASSERT_TRUE(pBlip->SetParent(pVehicle.Get()));
    CVector3D vecPosition;
    pBlip->GetPosition(vecPosition);
    EXPECT_EQ(vecPosition, (CVector3D{1.0f, 2.0f, 3.0f}));
    // The parent link is cleared before the Strong pointers release both elements at the end of
    // the test.
    pBlip->SetParent(nullptr);
}

TEST(ElementRecords, HeadingAndRotationKeepThePosition)
{
    ROZOVizovaManager Manager(nullptr, true);
    Strong<CServerPed> pPed = Strong<CServerPed>::Adopt(static_cast<CServerPed*>(Manager.Create(ELEMENT_PED)));
    pPed->SetPosition({5, 6, 7});
    pPed->SetHeading(1.0f);
    // The base-class heading, the override and the stored matrix heading must all agree after
    // SetHeading.
    EXPECT_FLOAT_EQ(pPed->CServerEntity::GetHeading(), 1.0f);
    EXPECT_FLOAT_EQ(pPed->GetHeading(), 1.0f);
    EXPECT_FLOAT_EQ(pPed->m_fMatrixHeading, 1.0f);
    CVector3D vecRotation{0.3f, -0.2f, 1.1f}, vecBack, vecPosition;
    ASSERT_TRUE(pPed->SetRotation(vecRotation));
    ASSERT_TRUE(pPed->GetRotation(vecBack));
    pPed->GetPosition(vecPosition);
    EXPECT_EQ(vecPosition, (CVector3D{5, 6, 7}));
    // Only the z angle is compared after the round trip, to within 1e-4. The position must come
    // through heading and rotation exactly unchanged.
    EXPECT_NEAR(vecBack.z, vecRotation.z, 1e-4f);
}
