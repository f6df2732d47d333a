/*
 * Tests the runtime's matrix constructors (filled matrices, colon ranges, grids, diag, reshape)
 * and its small element-wise helpers against results taken from Octave. mat() takes its values row
 * by row. reshape works in column-major storage order. A single-argument call such as s(1) is
 * 1-based, while Eigen's own col() stays 0-based. Calls that should fail are wrapped in errorOf,
 * and the test checks the error text it returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RuntimeTestData.h"

using namespace RuntimeTest;

TEST(ConstructionTest, FilledMatrices)
{
    EXPECT_EQ(zeros(0, 3).rows(), 0);
    EXPECT_EQ(zeros(0, 3).cols(), 3);
    // A fractional size such as 2.9 gives the same 2 x 2 result as 2.
    EXPECT_EQ(zeros(2.9, 2), mat(2, 2, {0, 0, 0, 0}));
    EXPECT_EQ(ones(std::uint64_t(1), 2), row({1, 1}));
    EXPECT_EQ(ones(1, 0).size(), 0);
    // The NaN fill is checked through its raw bits, because EXPECT_EQ on a NaN value can never
    // pass: NaN compares unequal to itself.
    XMat<double> n = nan_mat(1, 1);
    std::uint64_t bits;
    std::memcpy(&bits, n.data(), sizeof bits);
    EXPECT_EQ(bits, 0x7FF8000000000000ULL);
    XMat<bool> f = false_mat(1, 3);
    EXPECT_FALSE(f.any());
}

TEST(ConstructionTest, Colon)
{
    // Octave: numel(0:0.01:0.06) = 7; 5:-2:1; 1:3.999
    EXPECT_EQ(colon(0, 0.01, 0.06).size(), 7);
    // The next cases cover a negative step, a range holding only its start, and a fractional end
    // that is rounded down to the last reachable element. The two-argument form uses a step of 1.
    EXPECT_EQ(colon(1, 1, 5), row({1, 2, 3, 4, 5}));
    EXPECT_EQ(colon(5, -2, 1), row({5, 3, 1}));
    EXPECT_EQ(colon(2, 1, 2), row({2}));
    EXPECT_EQ(colon(1, 1, 3.999), row({1, 2, 3}));
    EXPECT_EQ(colon(1, 3.999), row({1, 2, 3}));
    // A range whose step points away from the end gives a 1 x 0 result rather than an error. A
    // zero step or a NaN end is refused.
    XMat<double> empty = colon(5, 1, 1);
    EXPECT_EQ(empty.rows(), 1);
    EXPECT_EQ(empty.cols(), 0);
    EXPECT_FALSE(errorOf([] { colon(1, 0, 5); }).empty());
    EXPECT_FALSE(errorOf([] { colon(1, 1, std::nan("")); }).empty());
    // Elements are i * step + a, not a running sum.
    EXPECT_EQ(colon(0, 0.1, 1)(8), 7 * 0.1);
}

TEST(ConstructionTest, GridsDiagAndReshape)
{
    // Octave: [X, Y] = ndgrid([1 2 3], [10 20])
    auto [X, Y] = ndgrid(row({1, 2, 3}), row({10, 20}));
    // X repeats the first vector down the rows and Y repeats the second across the columns. mat()
    // is row-major, so {1, 1, 2, 2, 3, 3} means [1 1; 2 2; 3 3].
    EXPECT_EQ(X, mat(3, 2, {1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(Y, mat(3, 2, {10, 20, 10, 20, 10, 20}));
    EXPECT_EQ(errorOf([] { ndgrid(XMat<double>(2, 2, 0.0), XMat<double>(2, 2, 0.0)); }),
              "Error. input variables must be vectors!");

    // Octave: diag(A)' = [3 5 -5]; diag([1 2 3])
    EXPECT_EQ(diag(A()), col({3, 5, -5}));
    // diag of a vector builds a square matrix; diag of a matrix, even a non-square one, reads out
    // its main diagonal as a column. A 1 x 1 input comes back unchanged.
    EXPECT_EQ(diag(row({1, 2, 3})), mat(3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3}));
    EXPECT_EQ(diag(mat(2, 3, {1, 2, 3, 4, 5, 6})), col({1, 5}));
    EXPECT_EQ(diag(zeros(0, 0)).size(), 0);
    EXPECT_EQ(diag(row({7})), row({7}));

    // Octave: reshape(A, 1, 9)
    EXPECT_EQ(reshape(A(), 1, 9), row({3, 1, 2, -1, 5, 6, 4, -9, -5}));
    // Worked example: the source [1 2 3; 4 5 6] is stored as 1, 4, 2, 5, 3, 6. Refilled into 3 x 2
    // column by column, this gives [1 5; 4 3; 2 6].
    EXPECT_EQ(reshape(mat(2, 3, {1, 2, 3, 4, 5, 6}), 3, 2), mat(3, 2, {1, 5, 4, 3, 2, 6}));
    EXPECT_EQ(errorOf([] { reshape(mat(2, 3, {1, 2, 3, 4, 5, 6}), 4, 2); }),
              "reshape must preserve number of element!");
    XMat<bool> b = reshape(XMat<bool>(1, 4, true), 2, 2);
    EXPECT_EQ(b.rows(), 2);
}

TEST(ConstructionTest, ElementWiseHelpers)
{
    // Octave: round([2.5 -2.5 0.4999 -0.5]) = [3 -3 0 -1]
    EXPECT_EQ(round(row({2.5, -2.5, 0.4999, -0.5})), row({3, -3, 0, -1}));
    // 5/2 and 7/2 give 2.5 and 3.5, so halves round away from zero to 3 and 4, matching the first
    // case.
    EXPECT_EQ(round((row({5, 7}).array() / 2.0).matrix()), row({3, 4}));
    // Unnormalised sinc, unlike Octave's sinc: Octave sin(x)./x for x = [0.5 1 -2]
    XMat<double> s = sinc(row({0.5, 1, -2}));
    EXPECT_DOUBLE_EQ(s(1), 0.95885107720840601);
    EXPECT_DOUBLE_EQ(s(2), 0.8414709848078965);
    EXPECT_DOUBLE_EQ(s(3), 0.45464871341284085);
    // At x = 0 the quotient is 0/0, so the result is NaN rather than 1.
    EXPECT_TRUE(std::isnan(sinc(row({0}))(1)));

    const double nan = std::nan("");
    // Comparing with a scalar gives a mask that compares equal to a double 0/1 row. A NaN element
    // yields 0.
    EXPECT_EQ(row({1, nan, 3}) == 1.0, row({1, 0, 0}));
    XMat<double> m = A();
    // col(1) is Eigen's 0-based column, the second column of A: [-1 5 6].
    XMat<double> eq = m.col(1) == 5.0;
    EXPECT_EQ(eq, col({0, 1, 0}));
    XMat<bool> isn = x_isnan(row({1, nan}));
    EXPECT_FALSE(isn(1));
    EXPECT_TRUE(isn(2));

    EXPECT_EQ(scalar(row({4})), 4.0);
    EXPECT_EQ(errorOf([] { scalar(XMat<double>()); }), "Converting matrix to scalar that is not 1x1");
    // xmsize returns [rows cols] as a 1 x 2 unsigned matrix.
    XMat<unsigned long> sz = xmsize(A());
    EXPECT_EQ(sz(1), 3u);
    EXPECT_EQ(sz.cols(), 2);

    // strcmpi ignores case but still needs equal lengths.
    EXPECT_TRUE(strcmpi("Radar", "RADAR"));
    EXPECT_FALSE(strcmpi("Radar", "Radars"));
    EXPECT_EQ(lower("MTI_Avg"), "mti_avg");
}
