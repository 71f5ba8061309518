// Test support for the end-to-end tests of the replicated world: the game server
// built in the test's process, two joined clients with players at the origin (one
// of them in another dimension), and the helpers that place elements as a script
// would and wait for the list packets that name them.
#pragma once

#include "ElementLists.h"
#include "Engine/Core/Lockable.h"
#include "Engine/Core/OS.h"
#include "GameClient.h"
#include "InProcessServer.h"
#include "Scripting/Event.h"
#include "Scripting/EventHandler.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/EventType.h"
#include "Scripting/Resource.h"
#include "Server/GTAServer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace LumenTest
{

using namespace Lumen3D;

/// A handler bound to one element that prevents the default of its event, as a script's preventDefault does.
class CPreventingHandler : public CEventHandler
{
public:
    void Execute(CEvent* pEvent, const char*, const CArgumentArray&) override
    {
        static_cast<CCancellableEvent*>(pEvent)->m_bDefaultPrevented = true;
    }
};

class CWorldFixture : public ::testing::Test
{
protected:
    /// Configuration keys beyond the stream interval.
    virtual std::string ExtraKeys() const { return ""; }
    /// Writes what the server finds in its folder when it starts (resources named by ExtraKeys).
    virtual void WriteFiles(const CTempDirectory&) const {}

    void SetUp() override
    {
        m_pHost = std::make_unique<CInProcessServer>(m_Log.GetContext());
        m_pServer = m_pHost->Get();
        WriteFiles(m_pHost->Dir());
        ASSERT_TRUE(m_pHost->Start("<streaminterval>500</streaminterval>" + ExtraKeys()));
        tConnectFields Fields;
        Fields.m_strName = "Near";
        ASSERT_TRUE(m_Near.Join(m_pHost->GetPort(), Fields));
        Fields.m_strName = "Elsewhere";
        ASSERT_TRUE(m_Elsewhere.Join(m_pHost->GetPort(), Fields));
        // Both stand at the origin, one of them in another dimension.
        m_pNearPlayer = Spawn(m_Near, 0);
        m_pElsewherePlayer = Spawn(m_Elsewhere, 1);
    }

    void TearDown() override { m_pHost.reset(); }

    /// Gives a client a player at the origin in a dimension, as spawning does.
    Strong<CNetObject> Spawn(CGameClient& Client, int32_t iDimension)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
        Strong<CNetObject> pPlayer = Strong<CNetObject>::Adopt(pObjects->Create(ELEMENT_PLAYER));
        pPlayer->SetDimension(iDimension);
        EXPECT_TRUE(pObjects->RegisterNetObject(pPlayer.Get()));
        m_pServer->GetMachines().Get(Client.m_iIndex)->SetPlayer(pPlayer.Get());
        return pPlayer;
    }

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

    /// Waits for a list packet of the id that names the element.
    static bool WaitFor(CGameClient& Client, uint32_t uiPacket, int32_t iId)
    {
        return WaitForElement(Client, uiPacket, iId);
    }

    /// Whether any list packet of the id named the element within the time (a few streaming passes).
    static bool ReceivedWithin(CGameClient& Client, uint32_t uiPacket, int32_t iId, uint32_t uiMs)
    {
        tReceivedPacket Packet;
        uint64_t uiDeadline = OS::GetMilliseconds() + uiMs;
        for (uint64_t uiNow; (uiNow = OS::GetMilliseconds()) < uiDeadline;)
        {
            if (Client.m_Net.WaitForPacket(uiPacket, static_cast<uint32_t>(uiDeadline - uiNow), &Packet) &&
                IdsIn(Packet).count(iId))
                return true;
        }
        return false;
    }

    /// Sends the clients a chat line and waits until each has it: all the server sent them before has arrived
    /// (one reliable channel keeps the order), so what is not queued by then was never sent.
    void Flush(const std::vector<CGameClient*>& Clients)
    {
        const std::string strMarker = "flush " + std::to_string(++m_uiFlushes);
        {
            CLockGuard Lock(m_pServer->GetMainLock());
            m_pServer->SendChat(nullptr, strMarker.c_str(), strMarker.size(), 0);
        }
        for (CGameClient* pClient : Clients)
        {
            std::string strText;
            uint32_t uiValue;
            while (strText != strMarker)
                ASSERT_TRUE(pClient->WaitForChat(strText, uiValue)) << "client " << pClient->m_iIndex;
        }
    }

    CLogCapture m_Log;
    std::unique_ptr<CInProcessServer> m_pHost;
    ROZOVizova* m_pServer = nullptr;
    CGameClient m_Near, m_Elsewhere;
    Strong<CNetObject> m_pNearPlayer, m_pElsewherePlayer;
    unsigned m_uiFlushes = 0;
};

} // namespace LumenTest
