// The game packets that report a ped's death, a vehicle's engine and toggle, a
// collected pickup and the camera's interior, sent by a real client over
// loopback to the game server built in this process: a Lua resource prints
// what its event handlers hear, and the other client sees exactly the relays
// each packet makes. A body that is short, names an element of the wrong
// class, or one the sender does not sync changes nothing and reaches nobody.
#include "Scripting/CommandHandlers.h"
#include "Server/Elements/Pickup.h"
#include "Server/GamePackets.h"
#include "WorldFixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using tBytes = std::vector<uint8_t>;

// Every line the handlers print starts with "heard ", which is what TakeHeard looks for. The
// "interior" command prints the camera interior of the client whose name equals its parameters.
const char* const LISTENER_SCRIPT = R"lua(
addEventHandler("OnPedWasted", function(event, ped, killer, first, second, client)
    print("heard wasted " .. ped.id .. " " .. (killer and killer.id or "null") .. " " .. first .. " " .. second ..
          " " .. client.name)
end)
addEventHandler("OnPickupCollected", function(event, pickup, ped)
    print("heard collected " .. pickup.id .. " " .. ped.id)
end)
addCommandHandler("interior", function(command, parameters, caller)
    for i, c in ipairs(getClients()) do
        if c.name == parameters then print("heard interior " .. c.name .. " " .. c.cameraInterior) end
    end
end)
)lua";

// Adds the listener resource to the world the fixture builds. The server, clients, log and Near's
// player used below come from CWorldFixture.
class GameEventPacketEndToEnd : public CWorldFixture
{
protected:
    // Asks the server to start the resource "listener", whose files WriteFiles creates.
    std::string ExtraKeys() const override { return "<resources><resource src=\"listener\"/></resources>"; }
    void WriteFiles(const CTempDirectory& Dir) const override
    {
        // The meta file declares main.lua as a server-side Lua script, so its handlers run inside
        // the server.
        Dir.WriteFile("resources/listener/meta.xml",
                      "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        Dir.WriteFile("resources/listener/main.lua", LISTENER_SCRIPT);
    }

    /// The lines the script has printed since the last call.
    std::vector<std::string> TakeHeard()
    {
        std::string strLog;
        {
            // The log is read under the server's main lock, because the script prints to it from
            // the server side.
            CLockGuard Lock(m_pServer->GetMainLock());
            strLog = m_Log.GetText();
        }
        std::vector<std::string> Lines;
        // The search starts at the offset reached by the previous call, so no line is returned
        // twice. Each line runs to its CRLF; a line without one extends to the end of the text,
        // since find returns npos.
        for (size_t i = strLog.find("heard ", m_uiLogRead); i != std::string::npos; i = strLog.find("heard ", i + 1))
            Lines.push_back(strLog.substr(i, strLog.find("\r\n", i) - i));
        // The next call starts after everything seen now, including text that held no "heard "
        // line.
        m_uiLogRead = strLog.size();
        return Lines;
    }

    /// Once the receiver has the jump of the sender's own player, the server has read all the sender sent before.
    static bool Settle(CGameClient& Sender, int32_t iSendersPlayer, CGameClient& Receiver)
    {
        // A jump's body is just the player's id, and Settle matches the relay by that body.
        Packet Jump(PACKET_PED_JUMP);
        CBinaryWriter(&Jump).WriteInt32(iSendersPlayer);
        tReceivedPacket Relayed;
        if (!Sender.Send(Jump))
            return false;
        // Relayed jumps with other bodies are skipped. WaitForPacket returns false after WAIT_MS
        // without a packet, and Settle then fails.
        while (Receiver.m_Net.WaitForPacket(PACKET_PED_JUMP, WAIT_MS, &Relayed))
        {
            if (Relayed.m_Body == Bytes(iSendersPlayer))
                return true;
        }
        return false;
    }

    static tBytes Bytes(int32_t iValue)
    {
        // Copies the four bytes of the integer as they lie in memory, which is the form relay
        // bodies are compared in.
        const auto* p = reinterpret_cast<const uint8_t*>(&iValue);
        return tBytes(p, p + sizeof(iValue));
    }

    // Offset into the log text up to which TakeHeard has already read.
    size_t m_uiLogRead = 0;
};

// First is taken by value, so neither operand changes: Bytes(iCar) + tBytes{1} is the car's four
// id bytes followed by 1.
tBytes operator+(tBytes First, const tBytes& Second)
{
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

} // namespace

TEST_F(GameEventPacketEndToEnd, EachPacketFiresItsEventAndMakesItsRelaysOnlyWhenItReadsWellFromTheSyncer)
{
    CGameClient Other;
    tConnectFields Fields;
    Fields.m_strName = "Other";
    ASSERT_TRUE(Other.Join(m_pHost->GetPort(), Fields));
    // Other's player is spawned so that ped packets can name a ped that Near does not sync.
    Strong<CNetObject> pOtherPlayer = Spawn(Other, 0);
    Strong<CNetObject> pCar = AddVehicle({10.0f, 0, 0});
    Strong<CNetObject> pPickup;
    {
        // The server's objects are changed from the test thread, so the main lock is held.
        CLockGuard Lock(m_pServer->GetMainLock());
        // Each client speaks for its own player; a pickup has a syncer only when a script gives it one.
        m_pNearPlayer->SetSyncer(m_pServer->GetMachines().Get(m_Near.m_iIndex), true);
        pOtherPlayer->SetSyncer(m_pServer->GetMachines().Get(Other.m_iIndex), true);
        CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
        // A pickup made straight through the object manager has no syncer until SetSyncer gives it
        // Near, so pickup packets from Other are refused.
        pPickup = Strong<CNetObject>::Adopt(pObjects->Create(ELEMENT_PICKUP));
        pPickup->SetPosition({5.0f, 0, 0});
        // The pickup becomes a network element with an id the packets can name.
        ASSERT_TRUE(pObjects->RegisterNetObject(pPickup.Get()));
        pPickup->SetSyncer(m_pServer->GetMachines().Get(m_Near.m_iIndex), true);
    }
    const int32_t iNear = m_pNearPlayer->GetId(), iOther = pOtherPlayer->GetId();
    const int32_t iCar = pCar->GetId(), iPickup = pPickup->GetId();
    // Packets about the car are only sent once both clients have received it.
    ASSERT_TRUE(WaitFor(m_Near, PACKET_ELEMENT_CREATE, iCar));
    ASSERT_TRUE(WaitFor(Other, PACKET_ELEMENT_CREATE, iCar));
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        // The "does not sync the car" cases rely on this: the car belongs to Near, so those
        // packets come from Other.
        ASSERT_EQ(pCar->GetSyncer(), m_pServer->GetMachines().Get(m_Near.m_iIndex)) << "the lowest index has it";
    }
    const std::string N = std::to_string(iNear), O = std::to_string(iOther), C = std::to_string(iCar);
    const std::string P = std::to_string(iPickup);

    using tWrite = std::function<void(CBinaryWriter&)>;
    // Builds a body writer: each int32 in order, then each byte of Tail. The vectors are captured
    // by copy, so the writer outlives the call that made it.
    auto Ints = [](std::vector<int32_t> Values, std::vector<uint8_t> Tail) -> tWrite
    {
        return [=](CBinaryWriter& Writer)
        {
            for (int32_t iValue : Values)
                Writer.WriteInt32(iValue);
            for (uint8_t ucValue : Tail)
                Writer.WriteUInt8(ucValue);
        };
    };
    struct tCase
    {
        const char* m_szName;
        bool m_bFromOther; // else from Near
        uint32_t m_uiId;
        tWrite m_Body;
        std::vector<std::string> m_Heard;
        tBytes m_Relay; // what every client that has the element receives; empty: nothing
    };
    // The cases share state and run in order. "engine on again" relays nothing because the engine
    // is already on and 9 counts as on. Toggle 7 is relayed as 1. Other's "toggle off" is refused,
    // so Near's later "toggle off" still relays 0. The empty camera packet leaves 200 in place.
    // The unknown killer 9999 reaches the script as null.
    const std::vector<tCase> CASES = {
        {"wasted, killed by the car",
         false,
         PACKET_PED_WASTED,
         Ints({iNear, iCar}, {3, 4}),
         {"heard wasted " + N + " " + C + " 3 4 Near"},
         {}},
        {"wasted, killer unknown",
         false,
         PACKET_PED_WASTED,
         Ints({iNear, 9999}, {0, 255}),
         {"heard wasted " + N + " null 0 255 Near"},
         {}},
        {"wasted, cut short", false, PACKET_PED_WASTED, Ints({iNear, iCar}, {3}), {}, {}},
        {"wasted, a ped the sender does not sync", false, PACKET_PED_WASTED, Ints({iOther, iCar}, {3, 4}), {}, {}},
        {"wasted, not a ped", false, PACKET_PED_WASTED, Ints({iCar, iNear}, {3, 4}), {}, {}},
        {"engine on", false, PACKET_VEHICLE_ENGINE, Ints({iCar}, {1}), {}, Bytes(iCar) + tBytes{1}},
        {"engine on again", false, PACKET_VEHICLE_ENGINE, Ints({iCar}, {9}), {}, {}},
        {"engine off, cut short", false, PACKET_VEHICLE_ENGINE, Ints({iCar}, {}), {}, {}},
        {"engine off from a client that does not sync the car", true, PACKET_VEHICLE_ENGINE, Ints({iCar}, {0}), {}, {}},
        {"engine of a ped", false, PACKET_VEHICLE_ENGINE, Ints({iNear}, {1}), {}, {}},
        {"toggle on", false, PACKET_VEHICLE_TOGGLE, Ints({iCar}, {7}), {}, Bytes(iCar) + tBytes{1}},
        {"toggle on again", false, PACKET_VEHICLE_TOGGLE, Ints({iCar}, {1}), {}, {}},
        {"toggle off from a client that does not sync the car", true, PACKET_VEHICLE_TOGGLE, Ints({iCar}, {0}), {}, {}},
        {"toggle off, cut short", false, PACKET_VEHICLE_TOGGLE, Ints({iCar}, {}), {}, {}},
        {"toggle off", false, PACKET_VEHICLE_TOGGLE, Ints({iCar}, {0}), {}, Bytes(iCar) + tBytes{0}},
        {"pickup collected by another client's ped",
         false,
         PACKET_PICKUP_COLLECTED,
         Ints({iPickup, iOther}, {}),
         {"heard collected " + P + " " + O},
         {}},
        {"pickup collected, cut short", false, PACKET_PICKUP_COLLECTED, Ints({iPickup}, {}), {}, {}},
        {"pickup the sender does not sync", true, PACKET_PICKUP_COLLECTED, Ints({iPickup, iOther}, {}), {}, {}},
        {"pickup collected by a car", false, PACKET_PICKUP_COLLECTED, Ints({iPickup, iCar}, {}), {}, {}},
        {"a car collected as a pickup", false, PACKET_PICKUP_COLLECTED, Ints({iCar, iNear}, {}), {}, {}},
        {"camera interior", false, PACKET_CAMERA_INTERIOR, Ints({}, {200}), {"heard interior Near 200"}, {}},
        {"camera interior, empty", false, PACKET_CAMERA_INTERIOR, Ints({}, {}), {"heard interior Near 200"}, {}},
    };
    for (const tCase& Case : CASES)
    {
        SCOPED_TRACE(Case.m_szName);
        CGameClient& Sender = Case.m_bFromOther ? Other : m_Near;
        // The receiver is always the other of the two clients, so Settle can watch for the
        // sender's jump there.
        CGameClient& Receiver = Case.m_bFromOther ? m_Near : Other;
        Packet Out(Case.m_uiId);
        CBinaryWriter Writer(&Out);
        Case.m_Body(Writer);
        ASSERT_TRUE(Sender.Send(Out));
        // The jump is sent after the case's packet, so its relay shows the server has already
        // handled that packet before the log and the relays are checked.
        ASSERT_TRUE(Settle(Sender, Case.m_bFromOther ? iOther : iNear, Receiver));
        // The camera interior is only visible through the script's command, which prints the value
        // the server holds for Near.
        if (Case.m_uiId == PACKET_CAMERA_INTERIOR)
        {
            CLockGuard Lock(m_pServer->GetMainLock());
            m_pServer->GetCommandHandlers().ConsoleCommandOnly("interior Near", nullptr, true);
        }
        // TakeHeard consumes the lines, so each case sees only what its own packet caused.
        EXPECT_EQ(TakeHeard(), Case.m_Heard);
        // Relays to all who have the element reach its syncer too; none of these packets goes anywhere else.
        ASSERT_NO_FATAL_FAILURE(Flush({&m_Near, &Other, &m_Elsewhere}));
        for (CGameClient* pClient : {&m_Near, &Other, &m_Elsewhere})
        {
            tReceivedPacket Relayed;
            // A relay is expected only when the case names one, and never at m_Elsewhere.
            bool bExpected = !Case.m_Relay.empty() && pClient != &m_Elsewhere;
            // A wait of 0 only looks at packets already received, which the flush above has made
            // present.
            ASSERT_EQ(pClient->m_Net.WaitForPacket(Case.m_uiId, 0, &Relayed), bExpected) << pClient->m_iIndex;
            if (bExpected)
            {
                EXPECT_EQ(Relayed.m_Body, Case.m_Relay) << pClient->m_iIndex;
            }
        }
    }
}
