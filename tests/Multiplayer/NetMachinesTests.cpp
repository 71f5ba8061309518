// The client slot table and the games list.
#include "Multiplayer/Manager.h"
#include "Multiplayer/NetGamesList.h"
#include "Multiplayer/NetMachines.h"

#include <gtest/gtest.h>
#include <string>

using namespace Lumen3D;

namespace
{

// Peers here are addresses of local ints used only as distinct handles; no connection exists.
Strong<CNetMachine> MakeMachine(CManager* pManager, tPeerHandle pPeer)
{
    Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine(pManager));
    pMachine->m_pPeer = pPeer;
    return pMachine;
}

} // namespace

TEST(NetMachines, NetworkClientsTakeTheLowestFreeSlotBelowTheConsole)
{
    CManager Manager(nullptr, true);
    CNetMachines Machines;
    int aiPeers[3];
    for (int i = 0; i < 3; ++i)
    {
        // Clients get the lowest free index below the given limit: 0, 1, 2 in turn.
        int32_t iSlot = Machines.FindFreeSlot(CNetMachines::CONSOLE_INDEX);
        ASSERT_EQ(iSlot, i);
        ASSERT_TRUE(Machines.Set(iSlot, MakeMachine(&Manager, &aiPeers[i]).Get()));
    }
    // Releasing slot 1 makes it the lowest free slot again, ahead of slots 3 and up.
    Machines.Release(1);
    EXPECT_EQ(Machines.FindFreeSlot(CNetMachines::CONSOLE_INDEX), 1);

    // Fills slots 3 to 254, then refills slot 1, so every slot below the console is taken.
    for (int32_t i = 3; i < CNetMachines::CONSOLE_INDEX; ++i)
        ASSERT_TRUE(Machines.Set(i, MakeMachine(&Manager, nullptr).Get()));
    ASSERT_TRUE(Machines.Set(1, MakeMachine(&Manager, nullptr).Get()));
    EXPECT_EQ(Machines.FindFreeSlot(CNetMachines::CONSOLE_INDEX), -1) << "slot 255 is never offered to a client";
    // Raising the limit to MAX_MACHINES lets the search reach the console slot.
    EXPECT_EQ(Machines.FindFreeSlot(CNetMachines::MAX_MACHINES), 255);
}

TEST(NetMachines, SlotsRefuseBadIndicesAndTakenSlots)
{
    CManager Manager(nullptr, true);
    CNetMachines Machines;
    Strong<CNetMachine> pMachine = MakeMachine(&Manager, nullptr);
    EXPECT_FALSE(Machines.Set(-1, pMachine.Get()));
    EXPECT_FALSE(Machines.Set(256, pMachine.Get()));
    EXPECT_TRUE(Machines.Set(7, pMachine.Get()));
    // A taken slot is not replaced; Get still returns the first machine.
    EXPECT_FALSE(Machines.Set(7, MakeMachine(&Manager, nullptr).Get()));
    EXPECT_EQ(Machines.Get(7), pMachine.Get());
    EXPECT_EQ(Machines.Get(-1), nullptr);
    EXPECT_EQ(Machines.Get(256), nullptr);
    // One reference from pMachine plus one from slot 7.
    EXPECT_EQ(pMachine->GetRefCount(), 2) << "the slot holds its own reference";
    Machines.Release(7);
    EXPECT_EQ(pMachine->GetRefCount(), 1);
    EXPECT_EQ(Machines.Get(7), nullptr);
}

TEST(NetMachines, PeerLookupFindsTheFirstMatchAndNeverTheConsole)
{
    CManager Manager(nullptr, true);
    CNetMachines Machines;
    int iPeerA = 0, iPeerB = 0;
    Strong<CNetMachine> pConsole = MakeMachine(&Manager, nullptr);
    pConsole->m_bConsole = true;
    Machines.Set(CNetMachines::CONSOLE_INDEX, pConsole.Get());
    Strong<CNetMachine> pFirst = MakeMachine(&Manager, &iPeerA);
    Strong<CNetMachine> pSecond = MakeMachine(&Manager, &iPeerA);
    // Set in order slot 4 then slot 2, yet lookup returns the slot 2 machine, so the search goes
    // by index, not by insertion order.
    Machines.Set(4, pSecond.Get());
    Machines.Set(2, pFirst.Get());

    EXPECT_EQ(Machines.GetMachineFromPeer(&iPeerA), pFirst.Get());
    EXPECT_EQ(Machines.GetMachineFromPeer(&iPeerB), nullptr);
    // The console was given a null peer, so a null lookup must not match it.
    EXPECT_EQ(Machines.GetMachineFromPeer(nullptr), nullptr);
    EXPECT_EQ(Machines.GetLocalMachine(), pConsole.Get());
}

TEST(NetMachines, ReleaseAllEmptiesEverySlot)
{
    CManager Manager(nullptr, true);
    Strong<CNetMachine> pMachine = MakeMachine(&Manager, nullptr);
    {
        CNetMachines Machines;
        Machines.Set(0, pMachine.Get());
        // The same machine in two slots holds two references besides pMachine, 3 in all.
        Machines.Set(255, pMachine.Get());
        EXPECT_EQ(pMachine->GetRefCount(), 3);
        Machines.ReleaseAll();
        EXPECT_EQ(pMachine->GetRefCount(), 1);
        // Put back into a slot so the closing check sees the table's destructor release it.
        Machines.Set(9, pMachine.Get());
    }
    EXPECT_EQ(pMachine->GetRefCount(), 1) << "the table lets go of its machines when it dies";
}

TEST(NetGamesList, ServerGamesAreFoundByIdAndByNameInAnyCase)
{
    CNetGamesList Games;
    Games.RegisterServerGames();
    struct
    {
        const char* szName;
        int32_t iGame;
    } const Cases[] = {{"gta:iii", 1}, {"GTA:VC", 2}, {"gta:Sa", 3}, {"gta:iv", 5}, {"bully", 7},
                       {"gta:iv ", -1}, {"gta", -1}, {"", -1}, {"mafia", -1}};
    for (const auto& Case : Cases)
        EXPECT_EQ(Games.GetId(Case.szName), Case.iGame) << Case.szName;
    // The stored name comes back in lower case.
    EXPECT_STREQ(Games.GetName(3), "gta:sa");
    // Id 4 has no registered game, so GetName returns null.
    EXPECT_EQ(Games.GetName(4), nullptr);
}

TEST(NetGamesList, AThirtyThirdGameIsIgnoredAndNamesAreCut)
{
    CNetGamesList Games;
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_TRUE(Games.Register(100 + i, "game" + std::to_string(i)));
    // Once 32 games are held, Register refuses and the extra name is not found.
    EXPECT_FALSE(Games.Register(200, "extra"));
    EXPECT_EQ(Games.GetCount(), 32u);
    EXPECT_EQ(Games.GetId("extra"), -1);

    CNetGamesList Long;
    Long.Register(1, std::string(40, 'x'));
    // A 40-character name is cut to its first 31 characters.
    EXPECT_EQ(std::string(Long.GetName(1)), std::string(31, 'x'));
}
