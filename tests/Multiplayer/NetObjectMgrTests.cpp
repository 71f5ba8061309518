// The element registry and the streaming pass: ids, capacity, names, who gets
// which element by dimension and distance, syncers and their hand-over, and the
// spatial grid held against the plain rule over every element.
#include "Multiplayer/NetObjectTestSupport.h"

#include <random>
#include <set>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// Refuses every stream-out, as a script handler preventing "OnElementStreamOut" does.
class CKeepEverything : public INetObjectEvents
{
public:
    // Both handlers answer false. Refusing stream-out keeps elements on clients; the destroy
    // answer is tested for elements with and without an id.
    bool OnElementStreamOut(CNetObject*, CNetMachine*) override { return false; }
    bool OnElementDestroy(CNetObject*) override { return false; }
};

} // namespace

TEST_F(NetObjectTest, IdsStartAtOneWrapBelow32768AndRestartWhenTheRegistryEmpties)
{
    Strong<CTestElement> pFirst = Add({});
    EXPECT_EQ(pFirst->GetId(), 1);
    // Keep the first: the counter runs on through 32767 and wraps onto the first free id.
    for (int32_t i = 2; i <= CNetObjectMgr::MAX_NETWORK_ID; ++i)
    {
        Strong<CTestElement> pPassing = Add({});
        ASSERT_EQ(pPassing->GetId(), i);
        ASSERT_TRUE(m_Manager.DestroyObject(pPassing.Get(), true, false));
    }
    Strong<CTestElement> pWrapped = Add({});
    EXPECT_EQ(pWrapped->GetId(), 2) << "1 is still taken";
    m_Manager.DestroyObject(pWrapped.Get(), true, false);
    m_Manager.DestroyObject(pFirst.Get(), true, false);
    EXPECT_TRUE(pFirst->IsLocal());
    // With both destroyed the id table is empty, so numbering starts again at 1.
    EXPECT_EQ(Add({})->GetId(), 1) << "an empty id table restarts the counter";
}

TEST_F(NetObjectTest, TheRegistryHolds16384Elements)
{
    // Fills the registry to MAX_OBJECTS so the next registration is the first one over the limit.
    for (size_t i = 0; i < CNetObjectMgr::MAX_OBJECTS; ++i)
    {
        Strong<CTestElement> pElement = Strong<CTestElement>::Adopt(new CTestElement(&m_Manager));
        ASSERT_TRUE(m_Manager.RegisterNetObject(pElement.Get()));
    }
    Strong<CTestElement> pOneTooMany = Strong<CTestElement>::Adopt(new CTestElement(&m_Manager));
    EXPECT_FALSE(m_Manager.RegisterNetObject(pOneTooMany.Get()));
    // A refused registration leaves the element local and without the registered flag.
    EXPECT_TRUE(pOneTooMany->IsLocal());
    EXPECT_FALSE(pOneTooMany->HasFlag(NETOBJECT_REGISTERED));
}

TEST_F(NetObjectTest, ANameNamesTheLastElementGivenItUntilEitherIsRenamed)
{
    Strong<CTestElement> pA = Add({}), pB = Add({});
    pA->SetName("door");
    pB->SetName("door");
    EXPECT_EQ(m_Manager.GetObjectFromName("door"), pB.Get());
    // Renaming A removes the "door" entry outright even though B still carries that name; the name
    // now maps to nothing.
    pA->SetName("gate");
    EXPECT_EQ(m_Manager.GetObjectFromName("door"), nullptr);
    EXPECT_EQ(m_Manager.GetObjectFromName("gate"), pA.Get());
    m_Manager.DestroyObject(pA.Get(), true, false);
    EXPECT_EQ(m_Manager.GetObjectFromName("gate"), nullptr) << "a destroyed element frees its name";
}

TEST_F(NetObjectTest, StreamingFollowsDistanceAndDimension)
{
    // Join takes a slot index, a position and an optional dimension; Add takes a position, a
    // dimension and a type.
    Strong<CNetMachine> pNear = Join(0, {0, 0, 0});
    Strong<CNetMachine> pFar = Join(1, {500, 0, 0});
    Strong<CNetMachine> pElsewhere = Join(2, {0, 0, 0}, 7);
    Strong<CTestElement> pCar = Add({50, 0, 0}, 0, ELEMENT_VEHICLE);

    // At 50 units the car is within stream-in range of pNear. pFar is 450 away and pElsewhere is
    // in dimension 7, so neither gets it. pNear, as the only holder, becomes syncer.
    m_Manager.ProcessStreaming();
    EXPECT_TRUE(pCar->IsCreatedFor(pNear.Get()));
    EXPECT_FALSE(pCar->IsCreatedFor(pFar.Get()));
    EXPECT_FALSE(pCar->IsCreatedFor(pElsewhere.Get())) << "another dimension never gets it";
    EXPECT_EQ(pCar->GetSyncer(), pNear.Get());

    // Between stream-in (100) and stream-out (200) it stays; beyond stream-out it goes.
    pCar->SetPosition({150, 0, 0});
    m_Manager.ProcessStreaming();
    EXPECT_TRUE(pCar->IsCreatedFor(pNear.Get()));
    // At 450 the car is 450 from pNear, past stream-out, and 50 from pFar, within stream-in.
    pCar->SetPosition({450, 0, 0});
    m_Manager.ProcessStreaming();
    EXPECT_FALSE(pCar->IsCreatedFor(pNear.Get()));
    EXPECT_TRUE(pCar->IsCreatedFor(pFar.Get()));
    EXPECT_EQ(pCar->GetSyncer(), pFar.Get()) << "the syncer that streamed it out hands it over";

    // A change of dimension takes it away even without distance streaming.
    pCar->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
    // With distance streaming off, the dimension alone decides. pElsewhere gets the car although
    // it is 450 away.
    pCar->SetDimension(7);
    m_Manager.ProcessStreaming();
    EXPECT_FALSE(pCar->IsCreatedFor(pFar.Get()));
    EXPECT_FALSE(pCar->IsCreatedFor(pNear.Get()));
    EXPECT_TRUE(pCar->IsCreatedFor(pElsewhere.Get()));
}

TEST_F(NetObjectTest, TheLowestIndexedHolderBecomesSyncerAndTakesOverWhenTheSyncerLeaves)
{
    Strong<CNetMachine> pTwo = Join(2, {0, 0, 0});
    Strong<CNetMachine> pFive = Join(5, {10, 0, 0});
    // The car is 5 units from both clients, so both get it and the lower index, 2, becomes syncer.
    Strong<CTestElement> pCar = Add({5, 0, 0}, 0, ELEMENT_VEHICLE);
    m_Manager.ProcessStreaming();
    ASSERT_EQ(pCar->GetSyncer(), pTwo.Get());
    EXPECT_EQ(pCar->GetLowestCreatedIndex(), 2);

    // Leaving clears the syncer and the lowest holder index at once, but the new syncer is
    // assigned only on the next pass.
    m_Manager.OnMachineLeft(pTwo.Get());
    EXPECT_EQ(pCar->GetSyncer(), nullptr);
    EXPECT_EQ(pCar->GetLowestCreatedIndex(), 5);
    m_Manager.ProcessStreaming();
    EXPECT_EQ(pCar->GetSyncer(), pFive.Get());

    // With findSyncer off and the syncer cleared, the next pass assigns nobody although pFive
    // still holds the car.
    pCar->SetFlag(NETOBJECT_FIND_SYNCER, false);
    pCar->SetSyncer(nullptr, false);
    m_Manager.ProcessStreaming();
    EXPECT_EQ(pCar->GetSyncer(), nullptr) << "without findSyncer nobody is assigned";
}

TEST_F(NetObjectTest, ATransientElementGoesWithItsLastClient)
{
    Strong<CNetMachine> pClient = Join(0, {0, 0, 0});
    Strong<CTestElement> pPed = Add({10, 0, 0}, 0, ELEMENT_PED);
    pPed->SetFlag(NETOBJECT_TRANSIENT, true);
    m_Manager.ProcessStreaming();
    ASSERT_TRUE(pPed->IsCreatedFor(pClient.Get()));
    // Moving the player 990 units away streams the ped out of its only client, and a transient
    // element with no client left is destroyed.
    PlayerOf(pClient.Get())->SetPosition({1000, 0, 0});
    m_Manager.ProcessStreaming();
    EXPECT_TRUE(pPed->IsLocal());
    EXPECT_FALSE(pPed->HasFlag(NETOBJECT_REGISTERED));
}

TEST_F(NetObjectTest, ADestroyedElementIsGoneForItsWeakReferencesWhileOthersStillHoldIt)
{
    Strong<CTestElement> pCar = Add({10, 0, 0}, 0, ELEMENT_VEHICLE);
    Weak<CNetObject> pSeen = pCar.Get();
    Weak<CNetObject> pAlsoSeen = pCar.Get();
    // Destroying clears every weak reference at once while the Strong holder keeps the object
    // alive.
    ASSERT_TRUE(m_Manager.DestroyObject(pCar.Get(), true, false));
    EXPECT_EQ(pSeen.Get(), nullptr);
    EXPECT_EQ(pAlsoSeen.Get(), nullptr);
    EXPECT_TRUE(pCar->IsLocal()) << "the strong holder still has the object itself";
    pSeen = pCar.Get(); // and may refer to it weakly again
    EXPECT_EQ(pSeen.Get(), pCar.Get());
}

TEST_F(NetObjectTest, HandlersKeepElementsOnClientsButCannotSaveOneWithAnId)
{
    CKeepEverything Keep;
    m_Manager.SetEvents(&Keep);
    Strong<CNetMachine> pClient = Join(0, {0, 0, 0});
    Strong<CTestElement> pCar = Add({10, 0, 0}, 0, ELEMENT_VEHICLE);
    m_Manager.ProcessStreaming();
    // At 1000 units the car is past stream-out, but the handler's refusal keeps it on the client.
    pCar->SetPosition({1000, 0, 0});
    m_Manager.ProcessStreaming();
    EXPECT_TRUE(pCar->IsCreatedFor(pClient.Get())) << "a prevented stream-out keeps it";
    // A registered element is destroyed even though OnElementDestroy answers false.
    EXPECT_TRUE(m_Manager.DestroyObject(pCar.Get(), true, false));
    EXPECT_TRUE(pCar->IsLocal());

    Strong<CTestElement> pLocal = Strong<CTestElement>::Adopt(new CTestElement(&m_Manager));
    EXPECT_FALSE(m_Manager.DestroyObject(pLocal.Get(), true, false)) << "an element without id can be saved";
    EXPECT_FALSE(pLocal->HasFlag(NETOBJECT_DELETING));
    // Detaches the handler so it is not used after this test's local object is gone.
    m_Manager.SetEvents(nullptr);
}

TEST_F(NetObjectTest, ClearingDefaultExistanceHidesAnElementFromEveryone)
{
    Strong<CNetMachine> pClient = Join(0, {0, 0, 0});
    Strong<CTestElement> pCar = Add({10, 0, 0}, 0, ELEMENT_VEHICLE);
    // Without default existence the element reaches no client, even at 10 units inside stream-in
    // range.
    pCar->SetFlag(NETOBJECT_DEFAULT_EXISTANCE, false);
    m_Manager.ProcessStreaming();
    EXPECT_FALSE(pCar->IsCreatedFor(pClient.Get()));
}

// The grid must give exactly what the plain rule over every element gives: elements spread over a large map
// in several dimensions, clients moving between passes, distances on either side of the cell edges.
TEST_F(NetObjectTest, TheGridAgreesWithTheRuleOverEveryElement)
{
    // A fixed seed makes every run place the same elements and clients.
    std::mt19937 Random(1234);
    std::uniform_real_distribution<float> Coordinate(-3000.0f, 3000.0f);
    std::uniform_int_distribution<int32_t> Dimension(0, 2);
    std::vector<Strong<CTestElement>> Elements;
    for (int i = 0; i < 3000; ++i)
    {
        Elements.push_back(Add({Coordinate(Random), Coordinate(Random), 0}, Dimension(Random)));
        // A few stream from further than the grid reaches, or regardless of distance.
        if (i % 97 == 0)
            Elements.back()->m_fStreamInDistance = Elements.back()->m_fStreamOutDistance = 5000.0f;
        // Index 0 matches both rules; it ends up with the long distances and distance streaming
        // off.
        if (i % 101 == 0)
            Elements.back()->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
    }
    std::vector<Strong<CNetMachine>> Clients;
    for (int32_t i = 0; i < 12; ++i)
        Clients.push_back(Join(i, {Coordinate(Random), Coordinate(Random), 0}, Dimension(Random)));

    for (int iPass = 0; iPass < 4; ++iPass)
    {
        m_Manager.ProcessStreaming();
        for (const Strong<CNetMachine>& pClient : Clients)
        {
            CTestElement* pPlayer = PlayerOf(pClient.Get());
            for (const Strong<CTestElement>& pElement : Elements)
            {
                float fDistance = (pElement->m_vecPosition - pPlayer->m_vecPosition).Length();
                bool bSameDimension = pElement->GetDimension() == pPlayer->GetDimension();
                // The same stream-in and stream-out rule the manager must keep, computed here from
                // plain distances over every element.
                bool bIn = bSameDimension && (!pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING) ||
                                              fDistance < pElement->m_fStreamInDistance);
                bool bOut = !bSameDimension || (pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING) &&
                                                fDistance > pElement->m_fStreamOutDistance);
                // Between the two distances an element stays as it was; outside both the answer is fixed.
                if (bIn)
                {
                    ASSERT_TRUE(pElement->IsCreatedFor(pClient.Get())) << "pass " << iPass;
                }
                else if (bOut)
                {
                    ASSERT_FALSE(pElement->IsCreatedFor(pClient.Get())) << "pass " << iPass;
                }
            }
            // Each pass moves every player by (150, -90), about 175 units, after checking and
            // before the next ProcessStreaming, so later passes test elements crossing stream
            // ranges and cell edges.
            pPlayer->SetPosition(pPlayer->m_vecPosition + CVector3D{150.0f, -90.0f, 0.0f});
        }
    }
}
