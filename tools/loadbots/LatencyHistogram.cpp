// Latency buckets and their percentiles.
#include "LatencyHistogram.h"

#include <algorithm>

namespace Lumen3D
{

void CLatencyHistogram::Add(uint64_t uiMicroseconds)
{
    ++m_Buckets[std::min<uint64_t>(uiMicroseconds / BUCKET_US, BUCKETS)];
    ++m_uiCount;
}

void CLatencyHistogram::Merge(const CLatencyHistogram& Other)
{
    for (size_t i = 0; i < m_Buckets.size(); ++i)
        m_Buckets[i] += Other.m_Buckets[i];
    m_uiCount += Other.m_uiCount;
}

double CLatencyHistogram::Percentile(double dFraction) const
{
    if (m_uiCount == 0)
        return 0.0;
    // The smallest bucket that holds the sample of that rank; its upper edge is reported.
    uint64_t uiRank = static_cast<uint64_t>(dFraction * static_cast<double>(m_uiCount - 1)) + 1;
    uint64_t uiSeen = 0;
    for (size_t i = 0; i < m_Buckets.size(); ++i)
    {
        uiSeen += m_Buckets[i];
        if (uiSeen >= uiRank)
            return static_cast<double>((i + 1) * BUCKET_US) / 1000.0;
    }
    return static_cast<double>(m_Buckets.size() * BUCKET_US) / 1000.0;
}

} // namespace Lumen3D
