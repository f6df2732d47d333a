/*
 * Tests XMatStructIsEqual on matrices of struct_point: differing shapes give false with one size
 * line, while equal shapes compare element by element within the tolerance.
 */
#include <gtest/gtest.h>

#include "Algorithms/Runtime/XMatStructIsEqual.h"
#include "valuetree/TestRecords.h"

TEST(RecordMatrixEquality, ShapesMustMatchExactly)
{
    struct Case {
        Eigen::Index lr, lc, rr, rc;
        const char* report;
    };
    // Empty shapes still count: 0x0 against 0x1 differs, while 0x0 or 0x3 against the same shape
    // is equal with nothing reported.
    for (const Case& k : {Case{2, 1, 1, 2, "Not same size. left = (2, 1) right = (1, 2) "},
                          Case{0, 0, 0, 1, "Not same size. left = (0, 0) right = (0, 1) "},
                          Case{0, 0, 0, 0, nullptr}, Case{0, 3, 0, 3, nullptr}}) {
        SCOPED_TRACE(std::to_string(k.lr) + "x" + std::to_string(k.lc));
        std::vector<std::string> report;
        const bool same =
            XMatStructIsEqual(XMat<struct_point>(k.lr, k.lc), XMat<struct_point>(k.rr, k.rc), report, 0.0);
        EXPECT_EQ(same, k.report == nullptr);
        if (k.report)
            EXPECT_EQ(report, std::vector<std::string>{k.report});
        else
            EXPECT_TRUE(report.empty());
    }
}

TEST(RecordMatrixEquality, EveryDifferingElementGetsItsOwnTreeInRowOrder)
{
    XMat<struct_point> left(2, 2), right(2, 2);
    right(0, 1).x += 1;
    right(1, 0).tag = "other";
    right(1, 1).y += 1e-9; // inside the tolerance
    std::vector<std::string> report{"earlier"};
    EXPECT_FALSE(XMatStructIsEqual(left, right, report, 1e-6));
    // The report keeps "earlier" and appends two trees; indices print from 1, so element (0, 1)
    // appears as (1, 2), and the y change within 1e-6 adds none.
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[1], StringTree::createStringTree("At idx = (1, 2)", {"x"}));
    EXPECT_EQ(report[2], StringTree::createStringTree("At idx = (2, 1)", {"tag"}));
    report.clear();
    EXPECT_TRUE(XMatStructIsEqual(left, left, report, 0.0));
    EXPECT_TRUE(report.empty());
}
