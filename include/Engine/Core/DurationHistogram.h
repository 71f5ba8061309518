/*
 * CDurationHistogram: durations counted in buckets of a fixed width (beyond the
 * last bucket in one overflow bucket), so millions of samples cost no more than
 * the buckets, and histograms of the same shape can be merged before their
 * percentiles are read. The load bots keep their sync latencies in one, the
 * server its frame work.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace Lumen3D
{

class CDurationHistogram
{
public:
    /// Buckets of that many microseconds, that many of them before the overflow bucket.
    CDurationHistogram(uint32_t uiBucketMicroseconds, uint32_t uiBuckets);

    void Add(uint64_t uiMicroseconds);
    /// Adds the other's samples; false (and nothing added) when its buckets differ.
    bool Merge(const CDurationHistogram& Other);
    void Clear();

    uint64_t GetCount() const { return m_uiCount; }
    /// The longest sample in microseconds (exact, not bucketed); 0 without samples.
    uint64_t GetMaximum() const { return m_uiMaximum; }
    /// The duration in milliseconds below which that fraction (0..1) of the samples lie (the upper edge of its
    /// bucket); 0 without samples.
    double Percentile(double dFraction) const;

private:
    uint32_t m_uiBucketMicroseconds;
    std::vector<uint32_t> m_Buckets;
    uint64_t m_uiCount = 0;
    uint64_t m_uiMaximum = 0;
};

} // namespace Lumen3D
