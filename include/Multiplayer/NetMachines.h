/*
 * CNetMachines: the 256 client slots. The slot number is the client index that
 * every packet uses; on the server slot 255 holds the console.
 */
#pragma once

#include "Engine/Objects/Strong.h"
#include "Multiplayer/NetMachine.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CNetMachines
{
public:
    static constexpr int32_t MAX_MACHINES = 256;
    /// The console's slot on the server.
    static constexpr int32_t CONSOLE_INDEX = 255;

    explicit CNetMachines(int32_t iLocalIndex = CONSOLE_INDEX) : m_iLocalIndex(iLocalIndex) {}
    ~CNetMachines() { ReleaseAll(); }
    CNetMachines(const CNetMachines&) = delete;
    CNetMachines& operator=(const CNetMachines&) = delete;

    /// The machine in a slot; null for an empty slot or an index outside 0..255.
    CNetMachine* Get(int32_t iIndex) const;
    /// The first machine in index order whose peer is this one; null for a null peer.
    CNetMachine* GetMachineFromPeer(tPeerHandle pPeer) const;
    /// The machine in the local machine's slot (the console on the server), or null.
    CNetMachine* GetLocalMachine() const { return Get(m_iLocalIndex); }
    int32_t GetLocalIndex() const { return m_iLocalIndex; }

    /// Puts a machine (one more reference) into an empty slot; false when the index is bad or taken.
    bool Set(int32_t iIndex, CNetMachine* pMachine);
    /// Empties a slot, dropping its reference.
    void Release(int32_t iIndex);
    /// Empties every slot from the highest index down.
    void ReleaseAll();
    /// The lowest empty slot below the limit, or -1.
    int32_t FindFreeSlot(int32_t iLimit) const;

    /// Calls Fn(machine) for every occupied slot in index order.
    template <typename F> void ForEach(F Fn) const
    {
        for (int32_t i = 0; i < MAX_MACHINES; ++i)
        {
            if (CNetMachine* pMachine = m_Slots[i].Get())
                Fn(pMachine);
        }
    }

private:
    int32_t m_iLocalIndex;
    Strong<CNetMachine> m_Slots[MAX_MACHINES];
};

} // namespace Lumen3D
