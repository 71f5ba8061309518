// Test support for the net object tests: a plain positioned element, and a
// manager with client slots and a real (idle) ENet server, so that elements get
// ids and passes run as on the server. Machines made here have no peer: what
// they would be sent is not the point of these tests, the state is.
#pragma once

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/ENetTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace LumenTest
{

using namespace Lumen3D;

/// An element with a position; its sync record is that position.
class CTestElement : public CNetObject
{
public:
    explicit CTestElement(CNetObjectMgr* pManager, int32_t iType = ELEMENT_ENTITY) : CNetObject(pManager)
    {
        m_iType = iType;
        m_fStreamInDistance = 100.0f;
        m_fStreamOutDistance = 200.0f;
        SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
    }
    bool SetPosition(const CVector3D& vecPosition) override
    {
        m_vecPosition = vecPosition;
        return true;
    }
    bool GetPosition(CVector3D& vecPosition) override
    {
        vecPosition = m_vecPosition;
        return true;
    }
    bool WriteSyncPacket(Stream* pStream) override
    {
        return CNetObject::WriteSyncPacket(pStream) && CBinaryWriter(pStream).Write(m_vecPosition);
    }
    bool ReadSyncPacket(Stream* pStream) override
    {
        return CNetObject::ReadSyncPacket(pStream) && CBinaryReader(pStream).Read(m_vecPosition);
    }

    CVector3D m_vecPosition;
};

class NetObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pServer = std::make_unique<CENetServer>(&m_Handler);
        ASSERT_TRUE(m_pServer->Initialise(0, LOOPBACK, false));
        m_Manager.SetNetServer(m_pServer.get());
        m_Manager.SetMachines(&m_Machines);
    }

    void TearDown() override
    {
        m_Manager.DestroyAllObjects();
        m_Machines.ReleaseAll();
    }

    /// A registered element at a position in a dimension.
    Strong<CTestElement> Add(const CVector3D& vecPosition, int32_t iDimension = 0, int32_t iType = ELEMENT_ENTITY)
    {
        Strong<CTestElement> pElement = Strong<CTestElement>::Adopt(new CTestElement(&m_Manager, iType));
        pElement->SetPosition(vecPosition);
        pElement->SetDimension(iDimension);
        EXPECT_TRUE(m_Manager.RegisterNetObject(pElement.Get()));
        return pElement;
    }

    /// A joined client in a slot whose player stands at a position in a dimension.
    Strong<CNetMachine> Join(int32_t iIndex, const CVector3D& vecPosition, int32_t iDimension = 0)
    {
        Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Manager));
        pMachine->m_iIndex = iIndex;
        pMachine->m_bJoined = true;
        m_Machines.Set(iIndex, pMachine.Get());
        Strong<CTestElement> pPlayer = Add(vecPosition, iDimension, ELEMENT_PLAYER);
        pMachine->SetPlayer(pPlayer.Get());
        return pMachine;
    }

    static CTestElement* PlayerOf(CNetMachine* pMachine) { return static_cast<CTestElement*>(pMachine->GetPlayer()); }

    CRecordingHandler m_Handler;
    std::unique_ptr<CENetServer> m_pServer;
    CNetObjectMgr m_Manager{nullptr, true};
    CNetMachines m_Machines;
};

} // namespace LumenTest
