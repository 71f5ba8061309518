// Per-resource script time in one-second buckets.
#include "Scripting/ScriptTimings.h"

namespace Lumen3D
{

void CScriptTimings::Add(eScriptTimingKind eKind, uint64_t uiMicroseconds, uint64_t uiNowSecond)
{
    SBucket& Bucket = m_Buckets[uiNowSecond % WINDOW_SECONDS];
    if (Bucket.m_uiSecond != uiNowSecond)
        Bucket = SBucket{uiNowSecond, {}};
    Bucket.m_auiMicroseconds[eKind] += uiMicroseconds;
}

uint64_t CScriptTimings::GetTotal(eScriptTimingKind eKind, uint64_t uiNowSecond) const
{
    uint64_t uiTotal = 0;
    for (const SBucket& Bucket : m_Buckets)
    {
        // A bucket last written more than a window ago holds stale time.
        if (Bucket.m_uiSecond + WINDOW_SECONDS > uiNowSecond && Bucket.m_uiSecond <= uiNowSecond)
            uiTotal += Bucket.m_auiMicroseconds[eKind];
    }
    return uiTotal;
}

} // namespace Lumen3D
