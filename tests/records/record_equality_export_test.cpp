// A user of the shared library makes records and compares them: the records and
// their IsEqual are exported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Algorithms/Records/structs.h"

TEST(RecordEqualityExport, EngineStatesCompareThroughTheSharedLibrary)
{
    const struct_iState left{EmptyMatrix{}};
    struct_iState right{EmptyMatrix{}};
    std::vector<std::string> report;
    EXPECT_TRUE(struct_iState::IsEqual(left, right, report, 0.0));
    right.gpuPresent = 1;
    EXPECT_FALSE(struct_iState::IsEqual(left, right, report, 0.0));
    EXPECT_EQ(report, std::vector<std::string>{"gpuPresent\n+-- left = 0, right = 1"});
}
