// Duration buckets and their percentiles.
#include "Engine/Core/DurationHistogram.h"

#include <algorithm>

namespace Lumen3D
{

// A width of at least 1 µs keeps Add from dividing by zero. The one extra slot holds every
// duration past the last bucket: width 100 with 10 buckets gives 11 slots.
CDurationHistogram::CDurationHistogram(uint32_t uiBucketMicroseconds, uint32_t uiBuckets)
    : m_uiBucketMicroseconds(std::max<uint32_t>(uiBucketMicroseconds, 1)), m_Buckets(uiBuckets + 1, 0)
{
}

void CDurationHistogram::Add(uint64_t uiMicroseconds)
{
    // The slot is duration / width, clamped to the overflow slot: 250 µs at width 100 lands in
    // slot 2, and 5000 µs lands in slot 10.
    ++m_Buckets[std::min<uint64_t>(uiMicroseconds / m_uiBucketMicroseconds, m_Buckets.size() - 1)];
    ++m_uiCount;
    m_uiMaximum = std::max(m_uiMaximum, uiMicroseconds);
}

bool CDurationHistogram::Merge(const CDurationHistogram& Other)
{
    // Only histograms of the same width and slot count are merged. Otherwise this one is left
    // unchanged.
    if (Other.m_uiBucketMicroseconds != m_uiBucketMicroseconds || Other.m_Buckets.size() != m_Buckets.size())
        return false;
    for (size_t i = 0; i < m_Buckets.size(); ++i)
        m_Buckets[i] += Other.m_Buckets[i];
    m_uiCount += Other.m_uiCount;
    m_uiMaximum = std::max(m_uiMaximum, Other.m_uiMaximum);
    return true;
}

void CDurationHistogram::Clear()
{
    std::fill(m_Buckets.begin(), m_Buckets.end(), 0);
    m_uiCount = 0;
    m_uiMaximum = 0;
}

double CDurationHistogram::Percentile(double dFraction) const
{
    // Empty histograms report 0 ms for every fraction.
    if (m_uiCount == 0)
        return 0.0;
    // The smallest bucket that holds the sample of that rank; its upper edge is reported.
    const uint64_t uiRank =
        static_cast<uint64_t>(std::clamp(dFraction, 0.0, 1.0) * static_cast<double>(m_uiCount - 1)) + 1;
    // With 5 samples and fraction 0.5, the rank is floor(0.5 × 4) + 1 = 3. The first slot whose
    // running count reaches 3 gives its upper edge in ms: slot 2 at 100 µs gives 0.3.
    uint64_t uiSeen = 0;
    for (size_t i = 0; i < m_Buckets.size(); ++i)
    {
        uiSeen += m_Buckets[i];
        if (uiSeen >= uiRank)
            return static_cast<double>((i + 1) * m_uiBucketMicroseconds) / 1000.0;
    }
    // Reached only if the slot totals fall short of the rank; the overflow slot's upper edge is
    // reported then.
    return static_cast<double>(m_Buckets.size() * m_uiBucketMicroseconds) / 1000.0;
}

} // namespace Lumen3D
