/*
 * Checks horzcat and vertcat over scalars of several arithmetic types, Eigen views and
 * expressions, and empty operands. It also covers the complex horzcatc and cat on cube3dD along
 * each dimension, including the error messages for mismatched sizes.
 */
#include <gtest/gtest.h>

#include "RuntimeTestData.h"

using namespace RuntimeTest;

TEST(ConcatTest, HorzcatOfScalarsViewsAndExpressions)
{
    EXPECT_EQ(horzcat(1, 2), row({1, 2}));
    EXPECT_EQ(horzcat(true, false), row({1, 0}));
    XMat<double> m = row({5, 3, 9});
    // m(row({2})) indexes with a 1-based index matrix and yields 3.
    EXPECT_EQ(horzcat(2.5f, m(row({2}))), row({2.5, 3}));
    EXPECT_EQ(horzcat(1, 2.0, std::uint64_t(3)), row({1, 2, 3}));
    const unsigned long big = (1UL << 60) + 1;
    // 2^60 + 1 is not exactly a double, so the expectation uses the same conversion.
    EXPECT_EQ(horzcat(big)(1), static_cast<double>(big));
    EXPECT_EQ(horzcat(-std::numeric_limits<float>::infinity())(1), -std::numeric_limits<double>::infinity());

    EXPECT_EQ(horzcat(col({1, 2}), mat(2, 2, {3, 4, 5, 6})), mat(2, 3, {1, 3, 4, 2, 5, 6}));
    EXPECT_EQ(horzcat(XMat<double>(), 3, 4), row({3, 4}));
    // Empty operands of any shape are skipped, and all-empty input gives 0 by 0.
    EXPECT_EQ(horzcat(XMat<double>(0, 5), 7), row({7}));
    EXPECT_EQ(horzcat(XMat<double>(3, 0), 7), row({7}));
    XMat<double> none = horzcat(XMat<double>(), XMat<double>(0, 3));
    EXPECT_EQ(none.rows(), 0);
    EXPECT_EQ(none.cols(), 0);

    XMat<double> a = A();
    EXPECT_EQ(horzcat(a.col(0), a.col(2)), mat(3, 2, {3, 4, 1, -9, 2, -5}));
    EXPECT_EQ(horzcat(1, (row({1, 2}).array() + 1.0).matrix()), row({1, 2, 3}));
    EXPECT_EQ(horzcat(Eigen::RowVector2d(1, 2), 3.0), row({1, 2, 3}));
    // Operands of different heights cannot stand side by side.
    EXPECT_EQ(errorOf([] { horzcat(col({1, 2}), col({1, 2, 3})); }), "Horzcat: all matrix rows must be the same");
}

TEST(ConcatTest, Vertcat)
{
    EXPECT_EQ(vertcat(row({1, 2}), row({3, 4})), mat(2, 2, {1, 2, 3, 4}));
    EXPECT_EQ(vertcat(XMat<double>(), 5), row({5}));
    EXPECT_EQ(vertcat(XMat<double>(0, 2), row({1, 2})), row({1, 2}));
    XMat<double> a = A();
    // a(row({1, 2})) takes linear entries 1 and 2 in column-major order, 3 and 1.
    EXPECT_EQ(vertcat(a(row({1, 2})), row({7, 8})), mat(2, 2, {3, 1, 7, 8}));
    // Traced: [3 -1 4] - [1 5 -9] = [2 -6 13] and [1 5 -9] + [2 6 -5] = [3 11 -14].
    EXPECT_EQ(vertcat(a.row(0) - a.row(1), a.row(1) + a.row(2)), mat(2, 3, {2, -6, 13, 3, 11, -14}));

    // vertcat reports size mismatches with the Horzcat text.
    const std::string columns = "Horzcat: all matrix columns must be the same";
    EXPECT_EQ(errorOf([] { vertcat(row({1, 2}), row({3, 4, 5})); }), columns);
    // Unlike the empties accepted by horzcat, a lone 0 by 3 operand is rejected here.
    EXPECT_EQ(errorOf([] { vertcat(XMat<double>(0, 3)); }), columns);
    EXPECT_EQ(errorOf([] { vertcat(XMat<double>(0, 3), row({1, 2})); }), columns);
}

TEST(ConcatTest, HorzcatcAndCat)
{
    using C = std::complex<double>;
    XMat<C> a(2, 1, C(1, 1)), b(2, 2, C(0, 2));
    XMat<C> ab = horzcatc(a, b);
    EXPECT_EQ(ab.rows(), 2);
    EXPECT_EQ(ab.cols(), 3);
    EXPECT_EQ(ab(0, 2), C(0, 2));

    cube3dD c1(2, 2, 1, 1.0), c3(2, 2, 3, 2.0);
    // Along dim 3 the page counts add, 1 + 3 = 4, with c1's page first.
    cube3dD joined = cat(3, c1, c3);
    EXPECT_EQ(joined.d3, 4u);
    EXPECT_EQ(joined(2, 2, 1), 1.0);
    EXPECT_EQ(joined(1, 1, 2), 2.0);
    // Joining along dim 1 needs equal d2, here 3 and 4.
    EXPECT_EQ(errorOf([] { cat(1, cube3dD(2, 3, 1), cube3dD(2, 4, 1)); }), "Invalid cube/mat sizes for function cat");
    cube3dD wide = cat(2, cube3dD(2, 3, 1, 1.0), cube3dD(2, 4, 1, 2.0));
    EXPECT_EQ(wide.d2, 7u);
    EXPECT_EQ(wide(2, 3, 1), 1.0);
    // Column 4 is the first column of the second cube.
    EXPECT_EQ(wide(2, 4, 1), 2.0);
    cube3dD tall = cat(1, cube3dD(1, 2, 1, 1.0), cube3dD(2, 2, 1, 2.0));
    // Along dim 1 the row counts add, 1 + 2 = 3.
    EXPECT_EQ(tall.d1, 3u);
    EXPECT_EQ(tall(1, 2, 1), 1.0);
    EXPECT_EQ(tall(3, 2, 1), 2.0);
}
