// The table of client slots.
#include "Multiplayer/NetMachines.h"

namespace Lumen3D
{

// Returns the machine held in a slot. An index out of range or an empty slot gives null, so the -1
// that the streaming pass passes when no client holds an element finds nothing.
CNetMachine* CNetMachines::Get(int32_t iIndex) const
{
    if (iIndex < 0 || iIndex >= MAX_MACHINES)
        return nullptr;
    return m_Slots[iIndex].Get();
}

CNetMachine* CNetMachines::GetMachineFromPeer(tPeerHandle pPeer) const
{
    // The console has no peer: a null handle must not find it.
    if (pPeer == nullptr)
        return nullptr;
    for (const Strong<CNetMachine>& pMachine : m_Slots)
    {
        if (pMachine && pMachine->m_pPeer == pPeer)
            return pMachine.Get();
    }
    return nullptr;
}

bool CNetMachines::Set(int32_t iIndex, CNetMachine* pMachine)
{
    // A slot that already holds a machine is never overwritten. The caller has to Release it
    // first.
    if (iIndex < 0 || iIndex >= MAX_MACHINES || m_Slots[iIndex])
        return false;
    m_Slots[iIndex] = pMachine;
    return true;
}

void CNetMachines::Release(int32_t iIndex)
{
    if (iIndex >= 0 && iIndex < MAX_MACHINES)
        m_Slots[iIndex] = nullptr;
}

void CNetMachines::ReleaseAll()
{
    for (int32_t i = MAX_MACHINES - 1; i >= 0; --i)
        m_Slots[i] = nullptr;
}

// Returns the lowest empty index below iLimit, which is capped at MAX_MACHINES. For example, with
// slots 0 and 1 taken and a limit of 4 it returns 2. It returns -1 if every slot is taken or if
// iLimit is zero or negative.
int32_t CNetMachines::FindFreeSlot(int32_t iLimit) const
{
    if (iLimit > MAX_MACHINES)
        iLimit = MAX_MACHINES;
    for (int32_t i = 0; i < iLimit; ++i)
    {
        if (!m_Slots[i])
            return i;
    }
    return -1;
}

} // namespace Lumen3D
