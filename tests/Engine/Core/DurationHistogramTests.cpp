// Percentiles of bucketed durations: the reported edge, the overflow bucket,
// merging only histograms of one shape, and a cleared histogram.
#include "Engine/Core/DurationHistogram.h"

#include <gtest/gtest.h>

using namespace Lumen3D;

TEST(DurationHistogram, PercentilesReportTheUpperEdgeOfTheirBucket)
{
    CDurationHistogram Histogram(10, 100); // 10 µs buckets up to 1 ms
    EXPECT_EQ(Histogram.Percentile(0.99), 0.0);
    for (uint64_t us = 0; us < 100; ++us)
        Histogram.Add(us); // ten samples per bucket in the first ten buckets
    Histogram.Add(5000);   // beyond the last bucket
    EXPECT_EQ(Histogram.GetCount(), 101u);
    EXPECT_DOUBLE_EQ(Histogram.Percentile(0.0), 0.01);
    EXPECT_DOUBLE_EQ(Histogram.Percentile(0.5), 0.06);
    EXPECT_DOUBLE_EQ(Histogram.Percentile(0.99), 0.1);
    EXPECT_DOUBLE_EQ(Histogram.Percentile(1.0), 1.01); // the overflow bucket's edge
    EXPECT_DOUBLE_EQ(Histogram.Percentile(7.0), 1.01); // fractions are clamped
    EXPECT_EQ(Histogram.GetMaximum(), 5000u);          // exact, unlike the buckets
    Histogram.Clear();
    EXPECT_EQ(Histogram.GetCount(), 0u);
    EXPECT_EQ(Histogram.GetMaximum(), 0u);
    EXPECT_EQ(Histogram.Percentile(0.5), 0.0);
}

TEST(DurationHistogram, MergesOnlyHistogramsOfTheSameShape)
{
    CDurationHistogram A(100, 10), B(100, 10), Other(10, 10);
    A.Add(50);
    B.Add(950);
    Other.Add(1);
    EXPECT_TRUE(A.Merge(B));
    EXPECT_FALSE(A.Merge(Other));
    EXPECT_EQ(A.GetCount(), 2u);
    EXPECT_EQ(A.GetMaximum(), 950u);
    EXPECT_DOUBLE_EQ(A.Percentile(1.0), 1.0);
}
