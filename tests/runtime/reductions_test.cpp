/*
 * Tests the reductions sum, mean, max, min, all, cumsum and accumarray, plus their index-returning
 * variants, against Octave results, with comments marking deliberate differences. The expected
 * values use A = [3 -1 4; 1 5 -9; 2 6 -5]. Dimension 0 means the first non-singleton dimension.
 * Returned linear positions are 1-based and column-major.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RuntimeTestData.h"

using namespace RuntimeTest;

namespace {
const double kNaN = std::nan("");
}

TEST(ReductionsTest, SumAndMeanAgainstOctave)
{
    // Octave: sum(A), sum(A, 2)', mean(A), mean(A, 2)'
    EXPECT_EQ(sum(A()), row({6, 10, -10}));
    EXPECT_EQ(sum(A(), 2), col({6, -3, 3}));
    XMat<double> m = mean(A());
    EXPECT_EQ(m(1), 2.0);
    EXPECT_DOUBLE_EQ(m(2), 3.333333333333333);
    EXPECT_EQ(mean(A(), 2), col({2, -1, 1}));
    // With dimension 0, a matrix reduces down its columns and a row reduces along itself.
    EXPECT_EQ(sum(mat(2, 2, {1, 2, 3, 4}), 0), row({4, 6}));
    EXPECT_EQ(sum(row({1, 2, 3}), 0), row({6}));
    EXPECT_DOUBLE_EQ(mean(row({1, 2, 4}))(1), 2.333333333333333);
    // Unlike Octave (which returns X), any dim >= 2 reduces along the rows.
    EXPECT_EQ(sum(mat(2, 2, {1, 2, 3, 4}), 3), col({3, 7}));
    // An empty sum is zero, while an empty mean is 0/0 and so NaN.
    EXPECT_EQ(sum(zeros(0, 3), 1), row({0, 0, 0}));
    EXPECT_TRUE(std::isnan(mean(zeros(0, 2), 1)(1)));

    // Sums keep the element type: Octave saturates uint8, this wraps.
    XMat<unsigned char> bytes(2, 1);
    bytes << 200, 100;
    // 200 + 100 = 300, which wraps modulo 256 to 44.
    EXPECT_EQ(sum(bytes)(1), 44);

    XMat<double> a = A();
    EXPECT_EQ(sum(a.array().abs().pow(2)), row({14, 62, 122}));
    using C = std::complex<double>;
    XMat<C> z(2, 1);
    z << C(1, 2), C(3, -4);
    EXPECT_EQ(mean(z)(1), C(2, -1));
    EXPECT_EQ(sum(z.real()), row({4}));
}

TEST(ReductionsTest, MaxMinSearches)
{
    // Octave: max(A), max(A, [], 2)', [v, i] = min(A), [v, i] = min(A, [], 2)
    EXPECT_EQ(max(A()), row({3, 6, 4}));
    EXPECT_EQ(max_imp(A(), 2), col({4, 5, 6}));
    auto [v1, i1] = min_imp(A(), 1);
    EXPECT_EQ(v1, row({1, -1, -9}));
    EXPECT_EQ(i1, row({2, 1, 2}));
    auto [v2, i2] = min_imp(A(), 2);
    EXPECT_EQ(v2, col({-1, -9, -5}));
    // Linear positions along rows, unlike Octave's column numbers [2 3 3].
    EXPECT_EQ(i2, col({4, 8, 9}));
    EXPECT_EQ(min(A()), row({1, -1, -9}));

    // A NaN is skipped unless it is the first element: NaN in position 1 makes the result NaN.
    EXPECT_EQ(max_imp(row({3, kNaN, 5}), 2), row({5}));
    EXPECT_TRUE(std::isnan(max_imp(row({kNaN, 1, 2}), 2)(1)));
    EXPECT_EQ(max_imp(col({1, kNaN, 7, 2, 9, 3, kNaN, 4, 0}), 1), row({9}));
    // Long columns: NaN and the maximum at every place, first place included.
    for (int len : {9, 17, 40}) {
        for (int at = 0; at < len; ++at) {
            XMat<double> c = colon(1, len).transpose();
            c(at + 1) = 1000;
            // For len >= 3, the NaN lands two places after the 1000, wrapping around. The NaN is
            // at element 1 exactly when (at + 3) % len is 0, for example len 9 and at 6.
            c((at + 3) % len + 1) = kNaN;
            SCOPED_TRACE(len * 100 + at);
            const double got = max_imp(c, 1)(1);
            if ((at + 3) % len == 0)
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(got, 1000.0);
        }
    }
    // Row 1 starts with NaN and so gives NaN. Rows 2 and 3 have their NaN later, so it is ignored.
    XMat<double> rows = mat(3, 4, {kNaN, 1, 2, 0, 5, kNaN, 7, 3, 4, 4, 9, kNaN});
    XMat<double> rowMax = max_imp(rows, 2);
    EXPECT_TRUE(std::isnan(rowMax(1)));
    EXPECT_EQ(rowMax(2), 7.0);
    EXPECT_EQ(rowMax(3), 9.0);
    EXPECT_EQ(errorOf([] { max_imp(A(), 3); }), "Dimension not supported!");
    EXPECT_EQ(errorOf([] { min_imp(A(), 3); }), "Dimension not supported!");
    // On a tie the first position is kept.
    auto [v3, i3] = min_imp(row({4, 1, 1}), 0);
    EXPECT_EQ(v3, row({1}));
    EXPECT_EQ(i3, row({2}));
    // [2 5; 3 1]: along dimension 2, the positions are linear over the whole matrix, so 1 at (2,
    // 2) is 4. Along dimension 1, they are row numbers within each column, so the same 1 is 2.
    auto [v4, i4] = min_imp(mat(2, 2, {2, 5, 3, 1}), 2);
    EXPECT_EQ(v4, col({2, 1}));
    EXPECT_EQ(i4, col({1, 4}));
    auto [v5, i5] = min_imp(mat(2, 2, {2, 5, 3, 1}), 1);
    EXPECT_EQ(v5, row({2, 1}));
    EXPECT_EQ(i5, row({1, 2}));
    EXPECT_EQ(max(XMat<double>()).size(), 0);
    EXPECT_EQ(std::get<0>(min_imp(XMat<double>(), 0)).size(), 0);

    XMat<double> mx = max(row({kNaN, -1, 3}), 0.0);
    EXPECT_TRUE(std::isnan(mx(1)));
    EXPECT_EQ(mx(3), 3.0);
    // A NaN scalar is ignored, so min leaves the row unchanged. A NaN element, as in the max
    // above, stays NaN.
    EXPECT_EQ(min(row({1, 5}), kNaN), row({1, 5}));
    EXPECT_EQ(min(row({1, 5}), 2.0), row({1, 2}));
    EXPECT_EQ(min(XMat<double>(1, 0), 2.0).cols(), 0);

    // On a tie, the first position is returned as well.
    EXPECT_EQ(max_index(row({1, 7, 7})), std::make_tuple(7.0, std::uint64_t(2)));
    auto [mv, mp] = max_index_mat(mat(2, 2, {1, 4, 1, 4}));
    EXPECT_EQ(mv, row({1, 4}));
    EXPECT_EQ(mp, row({1, 1}));
    auto [cv, cp] = min_max_c(row({3, 1, 1}), "min", 2);
    EXPECT_EQ(cv, row({1}));
    EXPECT_EQ(cp, row({2}));
    auto [xv, xp] = min_max_c(A(), "max", 1);
    EXPECT_EQ(xv, row({3, 6, 4}));
    EXPECT_EQ(xp, row({1, 3, 1}));
    EXPECT_EQ(errorOf([] { min_max_c(A(), "max", 3); }), "Expecting dimesion 1 or 2!!!");
}

TEST(ReductionsTest, AllCumsumAccumarray)
{
    XMat<double> x = mat(2, 2, {0.1, -0.2, 0.5, kNaN});
    // Row 2 holds 0.5 and NaN. NaN < 0.3 is false, so that row fails.
    XMat<bool> rowsOk = all(x.array().abs() < 0.3, 2);
    EXPECT_TRUE(rowsOk(1));
    EXPECT_FALSE(rowsOk(2));

    // Octave: cumsum([2 7 1 8]), cumsum([1; 2; 3])'
    EXPECT_EQ(cumsum(row({2, 7, 1, 8})), row({2, 9, 10, 18}));
    EXPECT_EQ(cumsum(col({1, 2, 3})), col({1, 3, 6}));
    EXPECT_EQ(cumsum(XMat<double>()).size(), 0);
    // cumsum accepts only vectors or an empty input.
    EXPECT_EQ(errorOf([] { cumsum(zeros(2, 2)); }), "Not supported currently");

    using C = std::complex<double>;
    // Octave: accumarray([1; 3; 1], [1+1i; 2; 3], [3 1])
    XMat<C> vals(3, 1);
    vals << C(1, 1), C(2, 0), C(3, 0);
    // Subscripts 1, 3, 1 add (1+i) + 3 into element 1, give 2 to element 3, and leave element 2 at
    // zero.
    XMat<C> acc = accumarray(col({1, 3, 1}), vals, row({3, 1}));
    EXPECT_EQ(acc(1), C(4, 1));
    EXPECT_EQ(acc(2), C(0, 0));
    EXPECT_EQ(acc(3), C(2, 0));
    // A subscript of 3 beyond the requested 1 x 2 size grows the result to three columns.
    XMat<C> grown = accumarray(col({1, 3}), vals.topRows(2), row({1, 2}));
    EXPECT_EQ(grown.cols(), 3);
    EXPECT_EQ(grown(3), C(2, 0));
    // Each row of a two-column subscript matrix is a (row, column) pair. Both rows are (2, 1), so
    // element (2, 1), which is (1, 0) in 0-based Eigen terms, receives (1+i) + 2.
    XMat<C> pairs = accumarray(mat(2, 2, {2, 1, 2, 1}), vals.topRows(2), row({2, 2}));
    EXPECT_EQ(pairs(1, 0), C(3, 1));
    // Subscript 5 is outside the 3 x 1 size, and this call reports that as an error.
    EXPECT_EQ(errorOf([&] { accumarray(col({5}), vals, row({3, 1})); }), "accumarray: subscript outside the result");
}
