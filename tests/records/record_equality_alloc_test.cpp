// Comparing equal records costs no text: no heap allocation at all. This binary
// links the counting allocation functions of AllocationCounter.cpp.

#include <gtest/gtest.h>

#include "records/AllocationCounter.h"
#include "records/RecordTestValues.h"

namespace {

TEST(RecordEqualityCost, EqualEngineStatesAllocateNothing)
{
    struct_iState left;
    RecordTest::fillRecord(left);
    struct_avgMeasurements m;
    RecordTest::fillRecord(m);
    left.Measurements = XMat<struct_avgMeasurements>(1, 100);
    for (Eigen::Index k = 0; k < 100; ++k)
        left.Measurements(0, k) = m;
    const struct_iState right = left;
    std::vector<std::string> report;

    const long before = allocationCount();
    const bool equal = struct_iState::IsEqual(left, right, report, 1e-9);
    const long during = allocationCount() - before;

    EXPECT_TRUE(equal);
    EXPECT_TRUE(report.empty());
    EXPECT_EQ(during, 0);

    // The counter sees the comparison's allocations once there is a difference.
    struct_iState other = left;
    other.Measurements(0, 99).FrameIndex += 1;
    const long beforeDiff = allocationCount();
    EXPECT_FALSE(struct_iState::IsEqual(left, other, report, 1e-9));
    EXPECT_GT(allocationCount() - beforeDiff, 0);
}

} // namespace
