/*
 * Tests index conversion (ind2sub, sub2ind, sub2ind_fast), interp1 with linear extrapolation, the
 * economy-size svd, and the seeded random-matrix generators. Expected values come from Octave,
 * except where a comment notes a difference. The generator tests recompute the linear congruential
 * state by hand, so they pin the exact sequence as well as the returned seed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RuntimeTestData.h"

using namespace RuntimeTest;

namespace {
// Builds a 1 x n unsigned row for sizes and subscripts.
XMat<unsigned long> sizes(std::initializer_list<unsigned long> v)
{
    XMat<unsigned long> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}
} // namespace

TEST(IndexInterpTest, IndexConversion)
{
    // Octave: [r, c] = ind2sub([3 4], 8)
    EXPECT_EQ(ind2sub(sizes({3, 4}), 8), sizes({2, 3}));
    EXPECT_EQ(ind2sub(sizes({3, 4}), 1), sizes({1, 1}));
    // An index past the last full dimension overflows into the last subscript: 13 in 3 x 4 gives
    // column 5 instead of an error.
    EXPECT_EQ(ind2sub(sizes({3, 4}), 13), sizes({1, 5}));
    EXPECT_EQ(ind2sub(sizes({2, 3, 4}), 24), sizes({2, 3, 4}));
    EXPECT_FALSE(errorOf([] { ind2sub(sizes({0, 4}), 3); }).empty());
    EXPECT_FALSE(errorOf([] { ind2sub(sizes({3, 4}), 0); }).empty());
    // Octave: sub2ind([3 4], [2 3], [3 1])
    EXPECT_EQ(sub2ind(row({3, 4}), row({2, 3}), row({3, 1})), row({8, 3}));
    XMat<double> none = sub2ind(row({3, 4}), XMat<double>(1, 0), XMat<double>(1, 0));
    EXPECT_EQ(none.rows(), 1);
    EXPECT_EQ(none.cols(), 0);
    // Each row of the first argument is one subscript tuple, and the second supplies per-dimension
    // multipliers. (2, 3) gives 1 + (2-1)*1 + (3-1)*3 = 8, and (1, 1) gives 1.
    EXPECT_EQ(sub2ind_fast(mat(2, 2, {2, 3, 1, 1}), row({1, 3})), col({8, 1}));
}

TEST(IndexInterpTest, Interp1)
{
    // Octave: interp1([0 1 2], [0 10 20], [-1 0.5 1 3], 'linear', 'extrap')
    EXPECT_EQ(interp1(row({0, 1, 2}), row({0, 10, 20}), row({-1, 0.5, 1, 3})), row({-10, 5, 10, 30}));
    // The cursor only moves forward, unlike Octave ([15 5]).
    EXPECT_EQ(interp1(row({0, 1, 2}), row({0, 10, 20}), row({1.5, 0.5})), row({15, 0}));
    // A NaN query yields 0.
    EXPECT_EQ(interp1(row({0, 1, 2}), row({0, 10, 20}), row({std::nan("")})), row({0}));
    // A query of 3 falls between 2 and 4, halfway from 20 to 0, which gives 10.
    EXPECT_EQ(interp1(row({0, 1, 2, 4}), row({0, 10, 20, 0}), row({0, 3, 4})), row({0, 10, 0}));
    EXPECT_FALSE(errorOf([] { interp1(row({0}), row({0}), row({1})); }).empty());
}

TEST(IndexInterpTest, SvdEcon)
{
    // Both a tall (3 x 2) and a wide (2 x 3) input are tried. In each, U and V are cut to
    // min(rows, cols) columns, S is square and diagonal with a decreasing diagonal, and U S V'
    // rebuilds M.
    for (const XMat<double>& M : {XMat<double>(A().leftCols(2)), XMat<double>(A().topRows(2))}) {
        auto [U, S, V] = svd(M, "econ");
        const Eigen::Index n = std::min(M.rows(), M.cols());
        EXPECT_EQ(U.rows(), M.rows());
        EXPECT_EQ(U.cols(), n);
        EXPECT_EQ(S.rows(), n);
        EXPECT_EQ(S.cols(), n);
        EXPECT_EQ(V.rows(), M.cols());
        EXPECT_EQ(V.cols(), n);
        EXPECT_LT((U * S * V.transpose() - M).cwiseAbs().maxCoeff(), 1e-12);
        EXPECT_GE(S(0, 0), S(1, 1));
        EXPECT_EQ(S(0, 1), 0.0);
    }
    // Octave: svd(A(:, 1:2), 'econ')
    auto [U, S, V] = svd(A().leftCols(2), "econ");
    EXPECT_NEAR(S(0, 0), 8.1107883697517114, 1e-12);
    EXPECT_NEAR(S(1, 1), 3.1961088875537995, 1e-12);
    // Only the exact lowercase "econ" is accepted.
    for (const char* mode : {"", "full", "ECON"})
        EXPECT_EQ(errorOf([&] { svd(A(), mode); }), "svd with mode works only with econ mode");
}

TEST(IndexInterpTest, RandomMatrices)
{
    // From seed 0, the state after each draw is s1, s2, s3. Three integers use three draws and two
    // uniforms use two, which is why seed and seed2 differ. A single size gives a column of that
    // length.
    auto [ints, seed] = mXIT_integer_rand(row({3}), 0, 10);
    EXPECT_EQ(ints, col({3, 2, 7}));
    const double s1 = 1013904223.0;
    const double s2 = std::fmod(s1 * 1664525.0 + 1013904223.0, 4294967296.0);
    const double s3 = std::fmod(s2 * 1664525.0 + 1013904223.0, 4294967296.0);
    EXPECT_EQ(seed, s3);
    auto [u, seed2] = mXIT_rand(row({1, 2}), 0);
    EXPECT_EQ(u, row({0.23606797284446657, 0.278566908556968}));
    EXPECT_EQ(seed2, s2);
    auto [again, unused] = mXIT_integer_rand(row({2, 2}), 42, 100);
    auto [same, unused2] = mXIT_integer_rand(row({2, 2}), 42, 100);
    EXPECT_EQ(again, same);
    const std::string text = "Currently we support random generation of 1, 2 or 3D matrix only!!!";
    EXPECT_EQ(errorOf([] { mXIT_integer_rand(row({1, 2, 3, 4}), 0, 10); }), text);
    // A size truncates toward zero; one that makes no matrix is refused.
    EXPECT_EQ(std::get<0>(mXIT_rand(row({0.9, 2.5}), 0)).size(), 0);
    for (double bad : std::initializer_list<double>{-1.0, -0.5, NAN, INFINITY, -INFINITY, 1e19}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorOf([bad] { mXIT_rand(row({bad}), 0); }), "Random matrix sizes must be finite and not negative");
        EXPECT_EQ(errorOf([bad] { mXIT_integer_rand(row({2, bad}), 0, 10); }),
                  "Random matrix sizes must be finite and not negative");
    }
}
