// The replication packets clients send, read through the real packet table:
// only an element's syncer changes it, a record is read within its own length,
// and bad input is refused without touching anyone else's element.
#include "Engine/Streams/MemoryStream.h"
#include "Multiplayer/NetObjectTestSupport.h"
#include "Multiplayer/PacketIds.h"
#include "Multiplayer/PacketTable.h"

#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

/// A packet body as a client writes it.
class CBody : public CUnlimitedStream
{
public:
    CBinaryWriter& Writer() { return m_Writer; }
    /// A sync record: length, type, id, then the body's bytes.
    CBody& Record(int32_t iType, int32_t iId, const std::vector<uint8_t>& Body)
    {
        m_Writer.WriteUInt16(static_cast<uint16_t>(8 + Body.size()));
        m_Writer.WriteInt32(iType);
        m_Writer.WriteInt32(iId);
        m_Writer.WriteBytes(Body.data(), Body.size());
        return *this;
    }
    static std::vector<uint8_t> Position(float x, float y, float z)
    {
        std::vector<uint8_t> Bytes(12);
        float af[3] = {x, y, z};
        memcpy(Bytes.data(), af, 12);
        return Bytes;
    }

private:
    CBinaryWriter m_Writer{this};
};

class NetObjectPackets : public NetObjectTest
{
protected:
    void SetUp() override
    {
        NetObjectTest::SetUp();
        m_Manager.RegisterPackets(m_Table);
        m_pA = Join(0, {0, 0, 0});
        m_pB = Join(1, {5, 0, 0});
        m_pCar = Add({10, 0, 0}, 0, ELEMENT_VEHICLE);
        m_Manager.ProcessStreaming();
        ASSERT_EQ(m_pCar->GetSyncer(), m_pA.Get());
    }

    /// Hands a body to the verified stage as if the client sent it.
    void Send(CNetMachine* pClient, uint32_t uiId, CBody& Body)
    {
        CMemoryStream Stream(Body.GetData(), Body.GetSize());
        ASSERT_TRUE(m_Table.Dispatch(CLIENT_STAGE_VERIFIED, uiId, nullptr, pClient, &Stream));
    }

    CPacketTable m_Table;
    Strong<CNetMachine> m_pA, m_pB;
    Strong<CTestElement> m_pCar;
};

} // namespace

TEST_F(NetObjectPackets, OnlyTheSyncerMovesAnElement)
{
    CBody FromSyncer;
    FromSyncer.Writer().WriteUInt16(1);
    FromSyncer.Record(ELEMENT_VEHICLE, m_pCar->GetId(), CBody::Position(11, 12, 13));
    Send(m_pA.Get(), PACKET_ELEMENT_SYNC, FromSyncer);
    EXPECT_EQ(m_pCar->m_vecPosition, (CVector3D{11, 12, 13}));

    // Records the sender may not send are skipped by their length; the ones after them still count.
    CBody Mixed;
    Mixed.Writer().WriteUInt16(4);
    Mixed.Record(ELEMENT_VEHICLE, m_pCar->GetId(), CBody::Position(99, 99, 99));              // not B's element
    Mixed.Record(ELEMENT_PLAYER, PlayerOf(m_pA.Get())->GetId(), CBody::Position(99, 99, 99)); // A's player
    Mixed.Record(ELEMENT_VEHICLE, 4000, CBody::Position(99, 99, 99));                         // no such element
    Mixed.Record(ELEMENT_PLAYER, PlayerOf(m_pB.Get())->GetId(), CBody::Position(7, 8, 9));    // B's own player
    PlayerOf(m_pB.Get())->SetSyncer(m_pB.Get(), false);
    Send(m_pB.Get(), PACKET_ELEMENT_SYNC, Mixed);
    EXPECT_EQ(m_pCar->m_vecPosition, (CVector3D{11, 12, 13}));
    EXPECT_EQ(PlayerOf(m_pA.Get())->m_vecPosition, (CVector3D{0, 0, 0}));
    EXPECT_EQ(PlayerOf(m_pB.Get())->m_vecPosition, (CVector3D{7, 8, 9}));
}

TEST_F(NetObjectPackets, ARecordIsReadWithinItsLengthWhateverItsReaderWants)
{
    // A record of 4 body bytes: the reader wants 12 and must not take them from the next record.
    CBody Short;
    Short.Writer().WriteUInt16(2);
    Short.Record(ELEMENT_VEHICLE, m_pCar->GetId(), {1, 2, 3, 4});
    Short.Record(ELEMENT_VEHICLE, m_pCar->GetId(), CBody::Position(1, 2, 3));
    Send(m_pA.Get(), PACKET_ELEMENT_SYNC, Short);
    EXPECT_EQ(m_pCar->m_vecPosition, (CVector3D{1, 2, 3}));

    // A record claiming more bytes than the packet holds, or fewer than its own identifier, ends the packet.
    for (uint16_t usLength : {uint16_t(7), uint16_t(200)})
    {
        CBody Broken;
        Broken.Writer().WriteUInt16(1);
        Broken.Writer().WriteUInt16(usLength);
        Broken.Writer().WriteInt32(ELEMENT_VEHICLE);
        Broken.Writer().WriteInt32(m_pCar->GetId());
        Broken.Writer().WriteBytes(CBody::Position(5, 5, 5).data(), 12);
        Send(m_pA.Get(), PACKET_ELEMENT_SYNC, Broken);
        EXPECT_EQ(m_pCar->m_vecPosition, (CVector3D{1, 2, 3})) << usLength;
    }
}

TEST_F(NetObjectPackets, SyncerRequestsAreGrantedForHeldUnforcedElementsOnly)
{
    CBody Request;
    Request.Writer().WriteInt32(m_pCar->GetId());
    Send(m_pB.Get(), PACKET_REQUEST_SYNCER, Request);
    EXPECT_EQ(m_pCar->GetSyncer(), m_pB.Get());

    m_pCar->SetSyncer(m_pA.Get(), true);
    Send(m_pB.Get(), PACKET_REQUEST_SYNCER, Request);
    EXPECT_EQ(m_pCar->GetSyncer(), m_pA.Get()) << "a forced syncer stays";

    // A client that does not have the element cannot ask for it.
    Strong<CNetMachine> pFar = Join(2, {5000, 0, 0});
    m_pCar->SetSyncer(nullptr, false);
    m_Manager.ProcessStreaming();
    CBody Far;
    Far.Writer().WriteInt32(m_pCar->GetId());
    m_pCar->SetSyncer(nullptr, false);
    Send(pFar.Get(), PACKET_REQUEST_SYNCER, Far);
    EXPECT_EQ(m_pCar->GetSyncer(), nullptr);
}

TEST_F(NetObjectPackets, ADeleteReportConcernsOnlyTheSendersCopy)
{
    CBody Gone;
    Gone.Writer().WriteUInt16(3);
    Gone.Writer().WriteInt32(m_pCar->GetId());
    Gone.Writer().WriteInt32(-5);
    Gone.Writer().WriteInt32(PlayerOf(m_pB.Get())->GetId());
    Send(m_pA.Get(), PACKET_ELEMENT_DELETE, Gone);
    EXPECT_FALSE(m_pCar->IsCreatedFor(m_pA.Get()));
    EXPECT_TRUE(m_pCar->IsCreatedFor(m_pB.Get()));
    EXPECT_EQ(m_pCar->GetSyncer(), nullptr) << "a syncer that dropped the element no longer syncs it";
    EXPECT_TRUE(PlayerOf(m_pB.Get())->IsCreatedFor(m_pB.Get())) << "B's own copy of its player is untouched";
    EXPECT_FALSE(PlayerOf(m_pB.Get())->IsCreatedFor(m_pA.Get()));

    // An element that exists only with its syncer is gone for good when the syncer drops it.
    m_pCar->SetSyncer(m_pB.Get(), false);
    m_pCar->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
    CBody Dropped;
    Dropped.Writer().WriteUInt16(1);
    Dropped.Writer().WriteInt32(m_pCar->GetId());
    Send(m_pB.Get(), PACKET_ELEMENT_DELETE, Dropped);
    EXPECT_TRUE(m_pCar->IsLocal());
}
