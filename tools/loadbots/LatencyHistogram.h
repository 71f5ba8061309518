/*
 * CLatencyHistogram: latencies in buckets of a tenth of a millisecond up to two
 * seconds (beyond that in one last bucket), so millions of samples cost no
 * more than the buckets and percentiles of many histograms can be merged.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace Lumen3D
{

class CLatencyHistogram
{
public:
    static constexpr uint32_t BUCKET_US = 100;
    static constexpr uint32_t BUCKETS = 20000;

    CLatencyHistogram() : m_Buckets(BUCKETS + 1, 0) {}

    void Add(uint64_t uiMicroseconds);
    void Merge(const CLatencyHistogram& Other);
    uint64_t GetCount() const { return m_uiCount; }
    /// The latency in milliseconds below which that fraction (0..1) of the samples lie; 0 without samples.
    double Percentile(double dFraction) const;

private:
    std::vector<uint32_t> m_Buckets;
    uint64_t m_uiCount = 0;
};

} // namespace Lumen3D
