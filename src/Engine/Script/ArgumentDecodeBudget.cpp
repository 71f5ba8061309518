// The per-thread decode budget: the outermost budget object on a thread is the
// open one, inner ones join it.
#include "Engine/Script/ArgumentDecodeBudget.h"

#include "Engine/Streams/Stream.h"

namespace Lumen3D
{

namespace
{
// The decode budget open on this thread, or null while no decode is in progress. Only the
// constructor of the outermost budget sets it, and only that same object's destructor clears it.
thread_local CArgumentDecodeBudget* t_pOpenBudget = nullptr;
} // namespace

// A budget built while another is open takes that one as m_pOpen and sets no limit of its own, so
// every nested container read draws from one pool.
CArgumentDecodeBudget::CArgumentDecodeBudget(Stream* pStream) : m_pOpen(t_pOpenBudget)
{
    if (m_pOpen != nullptr)
        return;
    uint64_t uiInput = 0;
    if (pStream != nullptr)
    {
        const uint64_t uiLength = pStream->GetLength();
        const uint64_t uiPosition = pStream->Tell();
        // The unread bytes are length minus position, or 0 when the position is at or past the
        // end; a null stream also gives 0 and so the base limit.
        uiInput = uiLength > uiPosition ? uiLength - uiPosition : 0;
    }
    m_uiRemaining = GetLimit(uiInput);
    m_pOpen = this;
    t_pOpenBudget = this;
}

CArgumentDecodeBudget::~CArgumentDecodeBudget()
{
    // Inner budgets leave the slot alone; only the opener closes it.
    if (m_pOpen == this)
        t_pOpenBudget = nullptr;
}

size_t CArgumentDecodeBudget::GetLimit(uint64_t uiInputBytes)
{
    // uiRoom is the largest input whose per-byte cost still fits under the cap, so comparing first
    // keeps the product from overflowing; with a base of 1000, 4 per byte and a cap of 9000, room
    // is 2000, 1500 bytes give 7000 and 2000 or more give 9000.
    const uint64_t uiRoom =
        (ARGUMENT_DECODE_BUDGET_CAP - ARGUMENT_DECODE_BUDGET_BASE) / ARGUMENT_DECODE_BUDGET_PER_BYTE;
    if (uiInputBytes >= uiRoom)
        return ARGUMENT_DECODE_BUDGET_CAP;
    return ARGUMENT_DECODE_BUDGET_BASE + static_cast<size_t>(uiInputBytes) * ARGUMENT_DECODE_BUDGET_PER_BYTE;
}

} // namespace Lumen3D
